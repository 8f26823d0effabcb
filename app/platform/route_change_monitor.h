#pragma once

// The network changes that can take the VPN server's pinned route away, or lead traffic past the
// tunnel: a default route or a more specific route through a gateway that comes, or an address
// that comes or goes on any interface but the tunnel (another gateway, a
// renumbered uplink, Wi-Fi switched, a cable plugged in). Read from the kernel's rtnetlink notices;
// a change comes as a burst (addresses, routes, a DHCP client's own), so `settled` is emitted once
// the notices have been quiet for kSettle.
#include <glib.h>

#include <chrono>
#include <memory>
#include <span>

#include "app/core/signal.h"
#include "app/core/timer.h"

namespace vorn::platform {

class RouteChangeMonitor {
  public:
    static constexpr std::chrono::milliseconds kSettle{1000};

    virtual ~RouteChangeMonitor() = default;

    core::Signal<> settled;
};

// Whether a batch of rtnetlink messages holds a change that matters: a route of the main table
// that comes, either a default route or one more specific that leads through a gateway (a
// network's 0.0.0.0/1 and 128.0.0.0/1, which would carry traffic past the tunnel), or an address
// that comes or goes, on an interface other than `ignoredIndex` (the tunnel's, 0 for none). A
// default route that goes is the route helper's own start (or a lost network, which the
// watchdog's physical check follows); host routes are its pins.
bool holdsRouteChange(std::span<const char> messages, unsigned ignoredIndex);

class NetlinkRouteChangeMonitor final : public RouteChangeMonitor {
  public:
    // `ignoredInterface` names the tunnel, whose own routes and addresses are the session's.
    explicit NetlinkRouteChangeMonitor(const char* ignoredInterface = "vorn_vpn0");
    ~NetlinkRouteChangeMonitor() override;
    NetlinkRouteChangeMonitor(const NetlinkRouteChangeMonitor&) = delete;
    NetlinkRouteChangeMonitor& operator=(const NetlinkRouteChangeMonitor&) = delete;

    // False when the kernel's notices could not be had; nothing is ever emitted then.
    bool watching() const { return fd_ >= 0; }

  private:
    static gboolean onReadable(gint fd, GIOCondition condition, gpointer self);
    void _read();

    const char* ignoredInterface_;
    int fd_ = -1;
    guint source_ = 0;
    std::unique_ptr<core::Timer> settle_;
};

}  // namespace vorn::platform
