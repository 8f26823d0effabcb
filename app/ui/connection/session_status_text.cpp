/*
 * Turns the controller's state and a server's configuration into display strings, keeping nothing
 * between calls. sessionStatus tests its conditions in order of precedence and returns at the
 * first that holds, taking the step text from stepOf except during a reconnect. The detail
 * formatters depend only on their arguments, apart from the local time zone used for dates.
 */
#include "app/ui/connection/session_status_text.h"

#include <glibmm/datetime.h>

#include "app/providers/vpn_provider.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr char kEllipsis[] = "…";

std::string serverName(const VpnProvider& vpn) {
    const std::optional<VpnServer>& server = vpn.selectedServer();
    return server ? server->name : std::string();
}

// "Connected to" and the server's name, or the first text alone without a name.
std::string withName(const std::string& text, const std::string& name,
                     const std::string& fallback) {
    return name.empty() ? fallback : text + " " + name;
}

std::string stepOf(VpnViewState state) {
    const auto& texts = kit::texts();
    switch (state) {
        case VpnViewState::loadingServer:
            return texts.stepLoadingServer();
        case VpnViewState::preparing:
            return texts.stepPreparing();
        case VpnViewState::connecting:
            return texts.stepConnecting();
        case VpnViewState::disconnecting:
            return texts.stepDisconnecting();
        default:
            break;
    }
    return {};
}

Glib::DateTime localTime(std::chrono::system_clock::time_point at) {
    // Fractions of a second are dropped, as GLib takes whole Unix seconds.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch());
    return Glib::DateTime::create_now_local(seconds.count());
}

}  // namespace

SessionStatus sessionStatus(const VpnProvider& vpn) {
    const auto& texts = kit::texts();
    const VpnViewState state = vpn.state();
    const std::string name = serverName(vpn);
    const bool connected = state == VpnViewState::connected || vpn.isConnected();
    // Tested before the connected branch, since isConnected may still be true while the session
    // ends and the line would then claim a connection.
    if (state == VpnViewState::disconnecting) {
        return {SessionLook::busy, texts.disconnecting() + kEllipsis, stepOf(state)};
    }
    if (state == VpnViewState::preparing || state == VpnViewState::connecting) {
        return {SessionLook::busy,
                withName(texts.statusConnectingTo(), name, texts.connecting()) + kEllipsis,
                stepOf(state)};
    }
    if (connected) {
        const std::string line = withName(texts.statusConnectedTo(), name, texts.connected());
        // A reconnect keeps the "connected to" line but looks busy, with the reconnecting step
        // beneath.
        if (vpn.isReconnecting()) {
            return {SessionLook::busy, line, texts.stepReconnecting()};
        }
        return {SessionLook::connected, line, {}};
    }
    if (vpn.trafficBlocked()) {
        return {SessionLook::trafficBlocked, texts.trafficBlockedState(), {}};
    }
    if (state == VpnViewState::loadingServer) {
        // Loading a server is busy without being a connection attempt, so the line still says not
        // connected and only the step tells what is under way.
        return {SessionLook::busy, texts.statusNotConnected(), stepOf(state)};
    }
    return {SessionLook::notConnected, texts.statusNotConnected(), {}};
}

std::string protocolText(const VpnServer& server) {
    std::string text = "VLESS";
    text += " · ";
    // A missing type reads as TCP; "ws" becomes "WS".
    text += server.type.empty() ? std::string("TCP") : Glib::ustring(server.type).uppercase().raw();
    if (server.security == "reality") {
        text += " · Reality";
    } else if (server.security == "tls") {
        text += " · TLS";
    } else if (!server.security.empty() && server.security != "none") {
        // An unfamiliar security value is shown as it stands; empty or "none" adds nothing.
        text += " · " + server.security;
    }
    return text;
}

std::string addressText(const VpnServer& server) {
    // Only an IPv6 literal holds a colon, and brackets keep its colons apart from the port's. With
    // port 0 the port is left out but the brackets stay.
    const bool ipv6 = server.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + server.host + "]" : server.host;
    return server.port > 0 ? host + ":" + std::to_string(server.port) : host;
}

std::string connectedSinceText(std::chrono::system_clock::time_point since,
                               std::chrono::system_clock::time_point now) {
    const Glib::DateTime began = localTime(since);
    const Glib::DateTime today = localTime(now);
    // The year is needed too: 7 March is day 66 in both 2025 and 2026, so the day number alone
    // would hide the date of a year-old session.
    const bool sameDay =
        began.get_year() == today.get_year() && began.get_day_of_year() == today.get_day_of_year();
    return began.format(sameDay ? "%H:%M" : "%Y-%m-%d  %H:%M").raw();
}

}  // namespace vorn::ui
