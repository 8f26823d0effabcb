#pragma once

// What the status icon shows of the session: four states, each with its own symbolic icon.
#include <string_view>

#include "app/providers/vpn_view_state.h"

namespace vorn {

enum class DesktopStatus { disconnected, connecting, connected, blocked };

// A start or stop in progress is "connecting"; with no session and the engine's block kept
// (the watchdog ended the session, or gave up), "blocked".
DesktopStatus desktopStatusOf(VpnViewState state, bool trafficBlocked);

// The symbolic icon of the state, from the desktop's icon theme (Adwaita's names).
std::string_view statusIconName(DesktopStatus status);

}  // namespace vorn
