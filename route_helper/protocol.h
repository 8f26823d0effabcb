// The route helper's command line and exit codes, shared by the helper and by the host that runs
// it, so that neither side spells a verb or a number of its own. Plain C++, no dependencies: the
// helper links nothing of ours.
//
//   route_helper start  <server_host> [--allow-host <host>]... [--no-local-network] [--no-block]
//   route_helper block  <server_host> [--allow-host <host>]... [--no-local-network]
//   route_helper stop   [--keep-blocking | --force] <server_host>
//   route_helper repin  [--force] <server_host>
//   route_helper repair
#pragma once

namespace route_helper::protocol {

inline constexpr const char* kVerbStart = "start";
inline constexpr const char* kVerbBlock = "block";
inline constexpr const char* kVerbStop = "stop";
inline constexpr const char* kVerbRepin = "repin";
inline constexpr const char* kVerbRepair = "repair";

inline constexpr const char* kOptionAllowHost = "--allow-host";
inline constexpr const char* kOptionNoLocalNetwork = "--no-local-network";
inline constexpr const char* kOptionNoBlock = "--no-block";
inline constexpr const char* kOptionKeepBlocking = "--keep-blocking";
inline constexpr const char* kOptionForce = "--force";

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitNoDefaultRoute = 3;
inline constexpr int kExitServerUnresolved = 4;
inline constexpr int kExitStateNotSaved = 5;
inline constexpr int kExitNoTunInterface = 6;
inline constexpr int kExitIpv4ServerRouteRefused = 7;
inline constexpr int kExitIpv6ServerRouteRefused = 8;
inline constexpr int kExitDefaultRouteRefused = 9;
inline constexpr int kExitNotRoot = 10;
inline constexpr int kExitIpv4RouteNotRestored = 12;
inline constexpr int kExitIpv6RouteNotRestored = 13;
// The lock stayed taken for its whole wait, or another live owner holds the session.
inline constexpr int kExitNoLock = 14;
inline constexpr int kExitNotOwner = 15;
inline constexpr int kExitNoNftables = 16;
inline constexpr int kExitOutOfTime = 17;
inline constexpr int kExitNoSession = 18;
inline constexpr int kExitSetgidFailed = 20;
inline constexpr int kExitSetuidFailed = 21;

}  // namespace route_helper::protocol
