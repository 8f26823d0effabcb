/*
 * Turns a session state into fixed text and a busy flag with pure functions that share no state,
 * so they can be called in any order. The returned views point at string literals and stay valid
 * for the whole run.
 */
#include "app/providers/vpn_view_state.h"

namespace vorn {

std::string_view toString(VpnViewState state) {
    switch (state) {
        case VpnViewState::idle:
            return "VpnViewState.idle";
        case VpnViewState::loadingServer:
            return "VpnViewState.loadingServer";
        case VpnViewState::preparing:
            return "VpnViewState.preparing";
        case VpnViewState::connecting:
            return "VpnViewState.connecting";
        case VpnViewState::connected:
            return "VpnViewState.connected";
        case VpnViewState::disconnecting:
            return "VpnViewState.disconnecting";
        case VpnViewState::reconnectRequired:
            return "VpnViewState.reconnectRequired";
        case VpnViewState::error:
            return "VpnViewState.error";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. The switch has no
    // default, which lets a compiler warn when a new state has no case.
    return "VpnViewState.unknown";
}

std::string_view labelOf(VpnViewState state) {
    switch (state) {
        case VpnViewState::idle:
            return "Disconnected";
        case VpnViewState::loadingServer:
            return "Loading server...";
        case VpnViewState::preparing:
            return "Preparing VPN...";
        case VpnViewState::connecting:
            return "Connecting to server...";
        case VpnViewState::connected:
            return "Connected";
        case VpnViewState::disconnecting:
            return "Disconnecting...";
        case VpnViewState::reconnectRequired:
            return "Reconnect required";
        case VpnViewState::error:
            return "Connection error";
    }
    // The same fallback for a value without a case, here an empty label.
    return "";
}

// A state added later counts as not busy until it is listed here.
bool isBusy(VpnViewState state) {
    return state == VpnViewState::loadingServer || state == VpnViewState::preparing ||
           state == VpnViewState::connecting || state == VpnViewState::disconnecting;
}

}  // namespace vorn
