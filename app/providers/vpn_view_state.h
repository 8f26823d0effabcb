#pragma once

// The VPN session's state as every connection screen reads it, and the kind of its last error.
#include <string_view>

namespace vorn {

enum class VpnViewState {
    idle,
    loadingServer,
    preparing,
    connecting,
    connected,
    disconnecting,
    reconnectRequired,
    error,
};

// "VpnViewState.connecting" and so on, as console lines write it.
std::string_view toString(VpnViewState state);

// The power button's fixed English label ("Disconnected", "Connected", ...); not translated.
std::string_view labelOf(VpnViewState state);

// loadingServer, preparing, connecting and disconnecting: the screens block input meanwhile and
// a start is refused.
bool isBusy(VpnViewState state);

enum class VpnErrorCode {
    noInternet,
    autoReconnectFailed,
    unknown,
};

}  // namespace vorn
