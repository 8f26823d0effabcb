// The route helper's command line and exit codes, shared by the helper and by the host that runs
// it, so that neither side spells a verb or a number of its own. Plain C++, no dependencies: the
// helper links nothing of ours.
//
//   route_helper start  <server_host> [--allow-host <host>]... [--no-local-network] [--no-block]
//                       [--split allow|disallow]
//   route_helper block  <server_host> [--allow-host <host>]... [--no-local-network]
//   route_helper stop   [--keep-blocking | --force] <server_host>
//   route_helper repin  [--force] <server_host>
//   route_helper repair
//   route_helper dns-reassert [--force] <server_host>
//   route_helper dns-mode
//   route_helper split-attach [--force] <scope_cgroup_path> --mode allow|disallow
#pragma once

namespace route_helper::protocol {

// The session's state, key=value lines, in a directory that only root can write to; readers
// take it only as root's own regular file of at most kStateFileMaxBytes.
inline constexpr const char* kStateFilePath = "/run/vorn_vpn/vorn_vpn_route_state_linux.txt";
inline constexpr unsigned kStateFileMaxBytes = 4096;

inline constexpr const char* kVerbStart = "start";
inline constexpr const char* kVerbBlock = "block";
inline constexpr const char* kVerbStop = "stop";
inline constexpr const char* kVerbRepin = "repin";
inline constexpr const char* kVerbRepair = "repair";
inline constexpr const char* kVerbDnsReassert = "dns-reassert";
inline constexpr const char* kVerbDnsMode = "dns-mode";
inline constexpr const char* kVerbSplitAttach = "split-attach";

inline constexpr const char* kOptionAllowHost = "--allow-host";
inline constexpr const char* kOptionNoLocalNetwork = "--no-local-network";
inline constexpr const char* kOptionNoBlock = "--no-block";
inline constexpr const char* kOptionKeepBlocking = "--keep-blocking";
inline constexpr const char* kOptionForce = "--force";
inline constexpr const char* kOptionSplit = "--split";
inline constexpr const char* kOptionMode = "--mode";

// Split tunnelling: "allow" sends only the marked scopes' sockets into the tunnel, "disallow"
// lets them bypass it.
inline constexpr const char* kSplitAllow = "allow";
inline constexpr const char* kSplitDisallow = "disallow";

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
// /etc/resolv.conf is immutable or append-only: DNS stays as it is (and blocked, where the block
// is on); the helper never lifts the flag.
inline constexpr int kExitResolvConfLocked = 19;
inline constexpr int kExitSetgidFailed = 20;
inline constexpr int kExitSetuidFailed = 21;
// split-attach: the cgroup is not a scope of the caller's own user manager (or the session splits
// in the other mode); or the kernel refused the eBPF program (the message says why).
inline constexpr int kExitSplitRefused = 22;
inline constexpr int kExitSplitUnsupported = 23;
// start --split: the kernel refused the mark's rules or table.
inline constexpr int kExitSplitRoutesRefused = 24;

// Who gets the tunnel's name servers, as the route state and `dns-mode` name it: systemd-resolved
// (per-link settings on the tunnel), resolvconf (a record of the tunnel's), NetworkManager (a
// runtime drop-in), the file itself, or nobody.
inline constexpr const char* kDnsModeResolved = "resolved";
inline constexpr const char* kDnsModeResolvconf = "resolvconf";
inline constexpr const char* kDnsModeNetworkManager = "networkmanager";
inline constexpr const char* kDnsModeDirect = "direct";
inline constexpr const char* kDnsModeNone = "none";

// `dns-mode` prints "dns_mode=<mode>", and "dns_blocked=immutable" on a second line when
// /etc/resolv.conf cannot be changed.
inline constexpr const char* kDnsModeKey = "dns_mode=";
inline constexpr const char* kDnsBlockedImmutable = "dns_blocked=immutable";

}  // namespace route_helper::protocol
