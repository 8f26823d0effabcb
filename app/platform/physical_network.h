#pragma once

// The readings behind the watchdog's physical network check: which interface carried the
// default route before the tunnel took it over, and whether that interface is up according to
// /sys/class/net. Each reading is a plain function over paths, so tests point it at a tree of
// their own.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform::physical_network {

// The route helper's state file, in a directory that only root can write to.
inline constexpr char kRouteStateFile[] = "/run/vorn_vpn/vorn_vpn_route_state_linux.txt";
// Where earlier helpers kept it; read while kRouteStateFile is absent, as on a machine upgraded
// in the middle of a session.
inline constexpr char kLegacyRouteStateFile[] = "/tmp/vorn_vpn_route_state_linux.txt";
// The most the helper ever writes (a few hundred bytes as a rule); a larger file is not its own.
inline constexpr std::size_t kRouteStateMaxBytes = 4096;
inline constexpr char kSysClassNet[] = "/sys/class/net";

// An interface name as the kernel allows it (1 to 15 bytes, no "/", no white space, neither "."
// nor ".."): such a name can be put into a /sys/class/net path without leaving the interface's
// folder.
bool isPlainInterfaceName(std::string_view name);

// The trimmed rest of the first line that begins with `key` and "=" in routeStateFile or, while
// that does not exist, in legacyRouteStateFile (none when empty); "" when no line does, nullopt
// when neither file exists. Throws std::system_error when the file read from exists but is not
// one the helper wrote: anything but a regular file owned by root (a link, a FIFO, a folder, a
// file of another user, all of which anyone can plant under /tmp), a file larger than
// kRouteStateMaxBytes, or one that cannot be read. Opening never blocks.
std::optional<std::string> recordedValue(const std::filesystem::path& routeStateFile,
                                         const std::filesystem::path& legacyRouteStateFile,
                                         std::string_view key);

// The same with kLegacyRouteStateFile as the fallback of kRouteStateFile; a route-state file
// anywhere else (a test's) has no fallback.
std::optional<std::string> recordedValue(const std::filesystem::path& routeStateFile,
                                         std::string_view key);

// The physical interface the session's routes lead out of: recordedValue of
// "pinned_ipv4_iface" (the uplink the server is pinned through now), or where that is empty of
// "ipv4_iface" (the one the session's routes left by).
std::optional<std::string> recordedPhysicalInterface(
    const std::filesystem::path& routeStateFile, const std::filesystem::path& legacyRouteStateFile);
std::optional<std::string> recordedPhysicalInterface(const std::filesystem::path& routeStateFile);

// Whether the route helper's state says that its block is in place: a line "block=1". False for
// a missing file and one that is not the helper's.
bool recordedBlock(const std::filesystem::path& routeStateFile);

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
