#pragma once

// What the main page says about the session in words, under the power button: the state line
// ("Connected to Frankfurt"), the step a busy session is at, and the values of the session's
// details. Plain functions of the controller's state, in the language in force.
#include <chrono>
#include <optional>
#include <string>

#include "app/model/vpn_server.h"
#include "app/providers/vpn_view_state.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

// What the session is doing, as the status line shows it; each has its own icon and words, so
// colour never says it alone.
enum class SessionLook { notConnected, busy, connected, trafficBlocked };

struct SessionStatus {
    SessionLook look = SessionLook::notConnected;
    std::string line;
    // While busy: the step under way; empty otherwise.
    std::string step;
};

SessionStatus sessionStatus(const VpnProvider& vpn);

// "VLESS · TCP · Reality": the protocol, the transport and the security of the server's
// configuration.
std::string protocolText(const VpnServer& server);

// "203.0.113.7:443" ("[2001:db8::1]:443" for an IPv6 address).
std::string addressText(const VpnServer& server);

// The local time the session began: "14:05" on the day of `now`, "2025-03-07  14:05" before.
std::string connectedSinceText(std::chrono::system_clock::time_point since,
                               std::chrono::system_clock::time_point now);

}  // namespace vorn::ui
