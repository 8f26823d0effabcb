#include "app/providers/desktop_notices.h"

#include <utility>

#include "app/providers/vpn_provider.h"

namespace vorn {

DesktopNotices::DesktopNotices(VpnProvider& vpn, Post post) : vpn_(vpn), post_(std::move(post)) {
    changes_ = vpn_.addListener([this] { follow(); });
    refusals_ = vpn_.connection().sessionRefused().subscribe(
        [this](const ConnectionFlow::Refused& refused) {
            if (refused.planRefusal) {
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
