#pragma once

// The readings behind the watchdog's physical network check: which interface carried the
// default route before the tunnel took it over, and whether that interface is up according to
// /sys/class/net. Each reading is a plain function over paths, so tests point it at a tree of
// their own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform::physical_network {

inline constexpr char kRouteStateFile[] = "/tmp/vorn_vpn_route_state_linux.txt";
inline constexpr char kSysClassNet[] = "/sys/class/net";

// 1 to 15 characters of [A-Za-z0-9_.@-], not starting with '-', and neither "." nor "..": a
// name that can be put into a /sys/class/net path without leaving the interface's folder.
bool isPlainInterfaceName(std::string_view name);

// The trimmed rest of the first line of the route-state file that begins with "ipv4_iface=";
// "" when no line does, nullopt when the file does not exist. Throws std::system_error when it
// exists but cannot be read; a symbolic link counts as unreadable, since anyone can plant one
// under /tmp.
std::optional<std::string> recordedPhysicalInterface(const std::filesystem::path& routeStateFile);

// The first word after "dev" in the output of `ip -4 route show default`; "" when there is none.
std::string defaultRouteDevice(std::string_view ipRouteOutput);

struct InterfaceReading {
    // operstate trimmed and in lower case; "" when the file is missing.
    std::string operState;
    // carrier trimmed; "" when the file is missing.
    std::string carrier;
    // operstate "up" with carrier "1" or no carrier reading.
    bool up = false;
};

// Reads <sysClassNet>/<name>/operstate and carrier. Throws std::system_error for a file that
// exists but cannot be read.
InterfaceReading readInterface(const std::filesystem::path& sysClassNet, const std::string& name);

}  // namespace vorn::platform::physical_network
