#pragma once

// The servers page's choice of server. It is the session controller's selected server until the
// user picks another on the page; that pick stays pending until the page is left with its back
// button (commit), so browsing the list never restarts a running session. A change of the
// controller's own server (a start on another server, the watchdog, another control) replaces a
// pending pick, as the controller's newer word.
//
// It belongs to the page that shows it and keeps nothing once the page goes; what commit starts is
// an operation of the controller and reaches its end without the page.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/signal.h"
#include "app/model/user.h"
#include "app/model/vpn_server.h"

namespace vorn {

class VpnProvider;

class ServerChoice {
  public:
    explicit ServerChoice(VpnProvider& vpn);
    ServerChoice(const ServerChoice&) = delete;
    ServerChoice& operator=(const ServerChoice&) = delete;

    // The pending pick, else the controller's selected server.
    const std::optional<VpnServer>& selected() const;
    // A pick that differs from the controller's selected server.
    bool changed() const;

    void choose(VpnServer server);
    // Picks the first of `servers` when nothing is selected at all.
    void chooseFirstIfNone(const std::vector<VpnServer>& servers);

    // Hands a changed pick to the controller (VpnProvider::updateServer for `user`): a running
    // session moves to the new server, a stopped one stays stopped on it. Nothing otherwise.
    void commit(std::optional<User> user);

  private:
    static std::optional<std::int64_t> idOf(const std::optional<VpnServer>& server);

    VpnProvider& vpn_;
    std::optional<VpnServer> pending_;
    // The controller's server as this choice last saw it, to notice when it changes.
    std::optional<std::int64_t> controllerServerId_;
    core::Subscription vpnChanges_;
};

}  // namespace vorn
