#include "app/providers/desktop_notices.h"

#include <string_view>
#include <utility>

#include "app/providers/vpn_provider.h"

namespace vorn {
namespace {

// The service's reasons that mean the subscription is over (other plan refusals, such as a
// traffic limit, are not what the notice says).
bool subscriptionOver(std::string_view reason) {
    return reason == "plan_expired" || reason == "subscription_required";
}

}  // namespace

DesktopNotices::DesktopNotices(VpnProvider& vpn, Post post) : vpn_(vpn), post_(std::move(post)) {
    changes_ = vpn_.addListener([this] { follow(); });
    refusals_ = vpn_.connection().sessionRefused().subscribe(
        [this](const ConnectionFlow::Refused& refused) {
            if (subscriptionOver(refused.reason)) {
                post_(DesktopNotice::subscriptionEnded);
            }
        });
}

void DesktopNotices::follow() {
    // Only the watchdog sets a reconnect pending: a session it ended, not the user.
    if (!dropTold_ && vpn_.autoReconnectPending()) {
        dropTold_ = true;
        post_(DesktopNotice::dropped);
        return;
    }
    if (!dropTold_) {
        return;
    }
    if (vpn_.state() == VpnViewState::connected) {
        dropTold_ = false;
        // A session the user started meanwhile with the power button is the user's own.
        if (vpn_.autoReconnectInProgress()) {
            post_(DesktopNotice::reconnected);
        }
        return;
    }
    if (vpn_.errorCode() == VpnErrorCode::autoReconnectFailed &&
        vpn_.state() == VpnViewState::reconnectRequired) {
        dropTold_ = false;
        post_(DesktopNotice::gaveUp);
        return;
    }
    if (!vpn_.autoReconnectPending()) {
        // The user's stop ended the story.
        dropTold_ = false;
    }
}

}  // namespace vorn
