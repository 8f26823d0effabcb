#pragma once

// Whether the machine has a default route (IPv4 or IPv6), as the kernel lists its routes: the
// sign that a network is up and a connection could be tried.
#include <filesystem>

namespace vorn::platform {

inline constexpr char kProcNetRoute[] = "/proc/net/route";
inline constexpr char kProcNetIpv6Route[] = "/proc/net/ipv6_route";

// A usable default route in either table: up, not a rejecting route, not on loopback (the IPv6
// table lists unreachable defaults there). Tables that cannot be read have none.
bool hasDefaultRoute(const std::filesystem::path& procNetRoute = kProcNetRoute,
                     const std::filesystem::path& procNetIpv6Route = kProcNetIpv6Route);

}  // namespace vorn::platform
