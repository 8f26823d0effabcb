#pragma once

// What the host reports about the machine's one-time setup for connecting: xray runnable by this
// user, the route helper installed setuid root, the user in the group "vorn-vpn" in this login,
// nftables present, /etc/resolv.conf open to the tunnel's DNS, and what the user runs to complete
// it.
#include <string>
#include <vector>

namespace vorn {

struct SetupStatus {
    bool xrayReady = false;
    bool helperReady = false;
    bool inGroup = false;
    // The group lists the user, but this login began before that: logging in again is the fix.
    bool groupPendingLogin = false;
    // The commands that complete the setup, in order, as the host knows them for the way it was
    // installed; none when only a new login is missing.
    std::vector<std::string> fixCommands;
    // nftables blocks traffic while the tunnel is down; a host that does not report it is taken
    // to have it, and the helper's own refusal then says what is missing.
    bool nftablesReady = true;
    // Who a session hands the tunnel's name servers to (the host's names: "resolved",
    // "resolvconf", "networkmanager", "direct", "none"); empty when the host could not tell.
    std::string dnsMode{};
    // /etc/resolv.conf is immutable or append-only: the route helper refuses to start, since the
    // tunnel's DNS cannot be set.
    bool dnsBlocked = false;

    bool ready() const {
        return xrayReady && helperReady && inGroup && nftablesReady && !dnsBlocked;
    }
    bool operator==(const SetupStatus&) const = default;
};

}  // namespace vorn
