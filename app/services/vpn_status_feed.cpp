/*
 * Turns a watch or a repeated poll into change-only callbacks, through one endless coroutine per
 * listener, owned by the subscription that listen() returns.
 */
#include "app/services/vpn_status_feed.h"

#include <optional>
#include <utility>

#include "app/core/waits.h"

namespace vorn {
namespace {

// Inputs as parameters: the loop outlives the call to listen() that started it.
core::Task<void> statusLoop(VpnStatusFeed::Poll poll, VpnStatusFeed::Watch watch,
                            std::chrono::milliseconds period,
                            std::function<void(bool running)> onStatus) {
    std::optional<bool> delivered;
    // An empty std::function converts to false, so a feed built without a watch polls from the
    // first round.
    bool watching = static_cast<bool>(watch);
    for (;;) {
        bool running = false;
        if (watching) {
            const std::optional<bool> watched = co_await watch(delivered);
            if (!watched) {
                watching = false;
                // Polling starts with a full sleep; `delivered` survives the switch, so an
                // unchanged state is not reported again.
                continue;
            }
            running = *watched;
        } else {
            co_await core::sleep(period);
            running = co_await poll();
        }
        // An empty optional differs from both true and false, so a first answer of false is
        // delivered too.
        if (delivered != running) {
            delivered = running;
            onStatus(running);
        }
    }
}

}  // namespace

VpnStatusFeed::VpnStatusFeed(Poll poll, std::chrono::milliseconds period)
    : poll_(std::move(poll)), period_(period) {}

VpnStatusFeed::VpnStatusFeed(Poll poll, Watch watch, std::chrono::milliseconds period)
    : poll_(std::move(poll)), watch_(std::move(watch)), period_(period) {}

VpnStatusSubscription VpnStatusFeed::listen(std::function<void(bool running)> onStatus) const {
    auto loop = std::make_unique<core::TaskScope>();
    loop->spawn(statusLoop(poll_, watch_, period_, std::move(onStatus)));
    return VpnStatusSubscription(std::move(loop));
}

}  // namespace vorn
