/*
 * Two plain mappings used one after the other: the session's state and the block flag give a
 * status, and the status gives an icon name.
 */
#include "app/providers/desktop_status.h"

namespace vorn {

DesktopStatus desktopStatusOf(VpnViewState state, bool trafficBlocked) {
    switch (state) {
        case VpnViewState::connected:
            return DesktopStatus::connected;
        case VpnViewState::preparing:
        case VpnViewState::connecting:
        case VpnViewState::disconnecting:
            return DesktopStatus::connecting;
        case VpnViewState::idle:
        case VpnViewState::loadingServer:
        case VpnViewState::reconnectRequired:
        case VpnViewState::error:
            break;
    }
    // The block counts only for the states that break out of the switch: error with a block is
    // "blocked", while connecting with a block stays "connecting".
    return trafficBlocked ? DesktopStatus::blocked : DesktopStatus::disconnected;
}

std::string_view statusIconName(DesktopStatus status) {
    switch (status) {
        case DesktopStatus::connected:
            return "network-vpn-symbolic";
        case DesktopStatus::connecting:
            return "network-vpn-acquiring-symbolic";
        case DesktopStatus::blocked:
            return "network-vpn-no-route-symbolic";
        case DesktopStatus::disconnected:
            break;
    }
    // With no default label above, the compiler can warn when a new status has no case.
    return "network-vpn-disconnected-symbolic";
}

}  // namespace vorn
