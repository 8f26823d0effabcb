/*
 * Polls a state in an endless coroutine and reports its changes, with the loop owned by the
 * subscription that listen() returns.
 */
#include "app/services/vpn_status_feed.h"

#include <optional>
#include <utility>

#include "app/core/waits.h"

namespace vorn {
namespace {

// Inputs as parameters: the loop outlives the call to listen() that started it.
core::Task<void> pollLoop(VpnStatusFeed::Poll poll, std::chrono::milliseconds period,
                          std::function<void(bool running)> onStatus) {
    std::optional<bool> delivered;
    for (;;) {
        co_await core::sleep(period);
        bool running = co_await poll();
        // An empty optional equals neither true nor false, so the first answer always counts as a
        // change. The answers false, false, true lead to two calls.
        if (delivered != running) {
            delivered = running;
            onStatus(running);
        }
    }
}

}  // namespace

VpnStatusFeed::VpnStatusFeed(Poll poll, std::chrono::milliseconds period)
    : poll_(std::move(poll)), period_(period) {}

VpnStatusSubscription VpnStatusFeed::listen(std::function<void(bool running)> onStatus) const {
    auto loop = std::make_unique<core::TaskScope>();
    loop->spawn(pollLoop(poll_, period_, std::move(onStatus)));
    return VpnStatusSubscription(std::move(loop));
}

}  // namespace vorn
