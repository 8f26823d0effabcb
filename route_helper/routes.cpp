// The default routes: found, moved into the tunnel, the server pinned past it, and put back.

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <regex>

#include "route_helper/helper.h"
#include "route_helper/protocol.h"

namespace route_helper {

namespace {

constexpr auto kTunWait = std::chrono::seconds(10);

void deleteTunnelDefaults() {
    run(ip({"-4", "route", "del", "default", "dev", kTunInterface}));
    run(ip({"-6", "route", "del", "default", "dev", kTunInterface}));
}

bool restoreDefaultRoute(int family, const DefaultRoute& route) {
    if (!route.valid || route.iface.empty()) {
        return true;
    }
    std::vector<std::string> args{family == AF_INET ? "-4" : "-6", "route", "replace", "default"};
    if (!route.gateway.empty()) {
        args.insert(args.end(), {"via", route.gateway});
    }
    args.insert(args.end(), {"dev", route.iface});
    return runOk(ip(args), true);
}

// A non-blocking rtnetlink socket on the link group; -1 when it cannot be had. Close-on-exec, so
// no command the helper runs inherits it.
int openLinkNotices() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads every queued message; true when one came from the kernel (nl_pid 0). Any other process
// may send to the socket: its messages are dropped unread and wake nothing. An overflowed queue
// (ENOBUFS) means notices were lost, so it counts as one.
bool drainKernelNotices(int fd) {
    bool kernel = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t size = sizeof sender;
        const ssize_t got =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return kernel || errno == ENOBUFS;
        }
        if (size == sizeof sender && sender.nl_family == AF_NETLINK && sender.nl_pid == 0) {
            kernel = true;
        }
    }
}

// Sleeps on the kernel's link notices, not at intervals: the interface is looked up once and
// again after each notice, so the start goes on the moment xray has made it.
bool waitForTunInterface() {
    const auto giveUp = std::min(Clock::now() + kTunWait, g_deadline);
    // Opened before the first look, so that a link made in between still wakes the wait.
    int notices = openLinkNotices();
    bool present = if_nametoindex(kTunInterface) != 0;
    while (!present && Clock::now() < giveUp) {
        pollfd watched{notices, POLLIN, 0};
        // Without the socket the name is looked up again every 250 ms.
        const int wait =
            notices >= 0 ? millisecondsUntil(giveUp) : std::min(250, millisecondsUntil(giveUp));
        if (poll(&watched, 1, wait) < 0 && errno != EINTR) {
            break;
        }
        if (notices < 0 || (watched.revents != 0 && drainKernelNotices(notices))) {
            present = if_nametoindex(kTunInterface) != 0;
        }
    }
    closeIfOpen(notices);
    if (!present && giveUp == g_deadline) {
        throw OutOfTime{};
    }
    return present;
}

}  // namespace

// A route record whose interface or gateway fails validation is read as if the value were absent.
DefaultRoute sanitized(int family, DefaultRoute route) {
    if (!isInterfaceName(route.iface)) {
        route.iface.clear();
    }
    if (!route.gateway.empty()) {
        route.gateway = canonicalAddress(family, route.gateway).value_or("");
    }
    return route;
}

bool resolveHost(const std::string& hostText, std::vector<std::string>& ipv4,
                 std::vector<std::string>& ipv6) {
    std::string host = trim(hostText);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) {
        return false;
    }
    if (canonicalAddress(AF_INET, host)) {
        ipv4.push_back(host);
        return true;
    }
    if (canonicalAddress(AF_INET6, host)) {
        ipv6.push_back(host);
        return true;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &results);
    if (error != 0) {
        notice("getaddrinfo failed for host: " + host + " error: " + gai_strerror(error));
        return false;
    }
    std::vector<std::string> seenIpv4;
    std::vector<std::string> seenIpv6;
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        char printed[INET6_ADDRSTRLEN];
        if (entry->ai_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, printed, sizeof printed) != nullptr &&
                std::find(seenIpv4.begin(), seenIpv4.end(), printed) == seenIpv4.end()) {
                seenIpv4.push_back(printed);
                ipv4.push_back(printed);
            }
        } else if (entry->ai_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            if (inet_ntop(AF_INET6, &address->sin6_addr, printed, sizeof printed) != nullptr &&
                std::find(seenIpv6.begin(), seenIpv6.end(), printed) == seenIpv6.end()) {
                seenIpv6.push_back(printed);
                ipv6.push_back(printed);
            }
        }
    }
    freeaddrinfo(results);
    return !ipv4.empty() || !ipv6.empty();
}

// The default routes of a family, in the kernel's order (the first one is in use).
std::vector<DefaultRoute> defaultRoutes(int family) {
    std::vector<DefaultRoute> routes;
    const bool ipv4 = family == AF_INET;
    const Outcome outcome = run(ip({ipv4 ? "-4" : "-6", "route", "show", "default"}));
    if (outcome.status != 0) {
        return routes;
    }
    static const std::regex kViaIpv4(R"(default\s+via\s+([0-9\.]+)\s+dev\s+([^\s]+))");
    static const std::regex kViaIpv6(R"(default\s+via\s+([0-9A-Fa-f:\.]+)\s+dev\s+([^\s]+))");
    static const std::regex kDevOnly(R"(default\s+dev\s+([^\s]+))");
    for (const std::string& line : lines(outcome.output)) {
        DefaultRoute route;
        std::smatch match;
        if (std::regex_search(line, match, ipv4 ? kViaIpv4 : kViaIpv6)) {
            route.gateway = match[1];
            route.iface = match[2];
            route.valid = canonicalAddress(family, route.gateway).has_value();
        } else if (std::regex_search(line, match, kDevOnly)) {
            route.valid = true;
            route.iface = match[1];
        } else {
            continue;
        }
        route = sanitized(family, route);
        // A default route whose interface cannot be named again is left alone: moving it to the
        // tunnel would delete a route that stop could not put back.
        route.valid = route.valid && !route.iface.empty();
        routes.push_back(route);
    }
    return routes;
}

// The route to save and later restore: the first default route that does not lead into the
// tunnel. A route through vorn_vpn0 is never an original route; restored, it would leave the
// machine without a network once the tunnel is gone.
DefaultRoute detectDefaultRoute(int family) {
    for (const DefaultRoute& route : defaultRoutes(family)) {
        if (route.iface != kTunInterface) {
            return route;
        }
    }
    return {};
}

// Pins one host route per server address of a family through the old default route; returns the
// family's failure code or 0.
int pinHostRoutes(int family, const DefaultRoute& route, const std::vector<std::string>& servers) {
    const bool ipv4 = family == AF_INET;
    const int failure =
        ipv4 ? protocol::kExitIpv4ServerRouteRefused : protocol::kExitIpv6ServerRouteRefused;
    for (const auto& server : servers) {
        const auto address = canonicalAddress(family, server);
        if (!address || route.iface.empty()) {
            return failure;
        }
        std::vector<std::string> args{ipv4 ? "-4" : "-6", "route", "replace",
                                      *address + (ipv4 ? "/32" : "/128")};
        if (!route.gateway.empty()) {
            args.insert(args.end(), {"via", route.gateway});
        }
        args.insert(args.end(), {"dev", route.iface});
        if (!runOk(ip(args), true)) {
            return failure;
        }
    }
    return 0;
}

void deleteHostRoutes(int family, const std::vector<std::string>& servers) {
    const bool ipv4 = family == AF_INET;
    for (const auto& server : servers) {
        if (const auto address = canonicalAddress(family, server)) {
            run(ip({ipv4 ? "-4" : "-6", "route", "del", *address + (ipv4 ? "/32" : "/128")}));
        }
    }
}

// Stop's restore: DNS back to the uplink, the tunnel's default routes and the pinned host routes
// (saved, and those of `extra` hosts) gone, the saved default routes back. 0, 12 or 13.
int restoreSession(const SavedState& state, const std::vector<std::string>& extraIpv4,
                   const std::vector<std::string>& extraIpv6) {
    restoreDns(state);
    deleteTunnelDefaults();
    deleteHostRoutes(AF_INET, state.server_ipv4);
    deleteHostRoutes(AF_INET6, state.server_ipv6);
    deleteHostRoutes(AF_INET, extraIpv4);
    deleteHostRoutes(AF_INET6, extraIpv6);
    if (!restoreDefaultRoute(AF_INET, state.ipv4)) {
        return protocol::kExitIpv4RouteNotRestored;
    }
    if (!restoreDefaultRoute(AF_INET6, state.ipv6)) {
        return protocol::kExitIpv6RouteNotRestored;
    }
    return 0;
}

// Repair's restore undoes only what is still ours: a saved default route comes back only where
// the default in use still leads into the tunnel or there is none; a default route that someone
// else (NetworkManager, a DHCP client) set since is kept.
bool restoreIfStillOurs(int family, const DefaultRoute& saved) {
    const std::vector<DefaultRoute> current = defaultRoutes(family);
    const bool ours = current.empty() || current.front().iface == kTunInterface;
    run(ip({family == AF_INET ? "-4" : "-6", "route", "del", "default", "dev", kTunInterface}));
    if (!ours) {
        if (saved.valid) {
            notice("kept the default route set since: dev " + current.front().iface);
        }
        return true;
    }
    return restoreDefaultRoute(family, saved);
}

// The routing half of start, after the state is saved: 0 or an exit code.
int routeThroughTunnel(const SavedState& state) {
    if (!waitForTunInterface()) {
        notice(std::string("TUN interface ") + kTunInterface + " was not created in time");
        return protocol::kExitNoTunInterface;
    }
    if (state.ipv4.valid) {
        if (const int failure = pinHostRoutes(AF_INET, state.ipv4, state.server_ipv4)) {
            return failure;
        }
    }
    if (state.ipv6.valid) {
        if (const int failure = pinHostRoutes(AF_INET6, state.ipv6, state.server_ipv6)) {
            return failure;
        }
    }
    if (state.ipv4.valid) {
        run(ip({"-4", "route", "del", "default"}));
        if (!runOk(ip({"-4", "route", "replace", "default", "dev", kTunInterface}), true)) {
            return protocol::kExitDefaultRouteRefused;
        }
    }
    if (state.ipv6.valid) {
        run(ip({"-6", "route", "del", "default"}));
        runOk(ip({"-6", "route", "replace", "default", "dev", kTunInterface, "metric", "1"}),
              false);
    }
    return 0;
}

}  // namespace route_helper
