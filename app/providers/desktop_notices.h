#pragma once

// The desktop notifications worth an interruption: only what the user did not cause. The VPN
// dropped and the watchdog is reconnecting; it reconnected by itself; it gave up after its five
// attempts; the service ended the session because the subscription ran out ("plan_expired",
// "subscription_required"). The user's own
// connect and disconnect are never told: the user saw them happen.
#include <functional>

#include "app/core/signal.h"

namespace vorn {

class VpnProvider;

enum class DesktopNotice { dropped, reconnected, gaveUp, subscriptionEnded };

class DesktopNotices {
  public:
    using Post = std::function<void(DesktopNotice)>;

    // `vpn` must outlive this object.
    DesktopNotices(VpnProvider& vpn, Post post);
    DesktopNotices(const DesktopNotices&) = delete;
    DesktopNotices& operator=(const DesktopNotices&) = delete;

  private:
    void follow();

    VpnProvider& vpn_;
    Post post_;
    // A drop was told and its end (back, given up, or the user's stop) not yet.
    bool dropTold_ = false;
    core::Subscription changes_;
    core::Subscription refusals_;
};

}  // namespace vorn
