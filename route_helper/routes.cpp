// The default routes: found, moved into the tunnel, the server pinned past it, and put back.

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>

#include "route_helper/helper.h"
#include "route_helper/protocol.h"

namespace route_helper {

namespace {

constexpr auto kTunWait = std::chrono::seconds(10);

// A protocol as iproute2 names one ("dhcp", "ra", "boot") or its number.
bool isProtocolName(const std::string& text) {
    return !text.empty() && text.size() <= 15 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

void deleteTunnelDefaults() {
    run(ip({"-4", "route", "del", "default", "dev", kTunInterface}));
    run(ip({"-6", "route", "del", "default", "dev", kTunInterface}));
}

// The tunnel's metric for a family: below every uplink's default route, which stays in place
// out-ranked (a network manager puts back a default route it lost at its next renewal anyway).
// IPv4 counts from 0; IPv6 reads a metric of 0 as 1024, so 1 is its lowest.
constexpr unsigned long kTunnelMetricIpv4 = 0;
constexpr unsigned long kTunnelMetricIpv6 = 1;

unsigned long tunnelMetric(int family) {
    return family == AF_INET ? kTunnelMetricIpv4 : kTunnelMetricIpv6;
}

// A route's metric as a number: the kernel's default where none was listed.
unsigned long metricOf(int family, const DefaultRoute& route) {
    if (route.metric.empty()) {
        return family == AF_INET ? 0 : 1024;
    }
    return std::stoul(route.metric);
}

std::vector<std::string> routeArguments(int family, const std::string& verb,
                                        const std::string& prefix, const DefaultRoute& route) {
    std::vector<std::string> args{familyFlag(family), "route", verb, prefix};
    if (!route.gateway.empty()) {
        args.insert(args.end(), {"via", route.gateway});
    }
    args.insert(args.end(), {"dev", route.iface});
    if (!route.metric.empty()) {
        args.insert(args.end(), {"metric", route.metric});
    }
    if (!route.protocol.empty() && verb != "del") {
        args.insert(args.end(), {"proto", route.protocol});
    }
    return args;
}

// Whether a saved route can no longer be had because its link is gone: the interface is gone,
// or its gateway is no longer on the interface's own network (the addresses were flushed with
// the link, or the uplink was renumbered). The network manager adds such a route again with the
// link, so leaving it out is no failure.
bool linkGone(int family, const DefaultRoute& route) {
    if (if_nametoindex(route.iface.c_str()) == 0) {
        return true;
    }
    if (route.gateway.empty()) {
        return false;
    }
    const Outcome lookup = run(ip({familyFlag(family), "route", "get", route.gateway}));
    if (lookup.status != 0) {
        return true;
    }
    const std::string device = " dev " + route.iface;
    const auto at = lookup.output.find(device);
    const bool direct =
        at != std::string::npos &&
        (at + device.size() == lookup.output.size() ||
         std::isspace(static_cast<unsigned char>(lookup.output[at + device.size()])));
    return !direct || lookup.output.find(" via ") != std::string::npos;
}

enum class Restore { done, notNeeded, linkGone, refused };

// Puts a saved default route back with its metric and protocol, unless it is still there (an
// out-ranked route never left) or another uplink's route now holds its place.
Restore restoreDefaultRoute(int family, const DefaultRoute& route) {
    if (!route.valid || route.iface.empty()) {
        return Restore::notNeeded;
    }
    for (const DefaultRoute& now : defaultRoutes(family)) {
        if (now.iface == kTunInterface || metricOf(family, now) != metricOf(family, route)) {
            continue;
        }
        if (now.iface != route.iface || now.gateway != route.gateway) {
            notice("kept the default route set since: dev " + now.iface);
        }
        return Restore::notNeeded;
    }
    if (runOk(ip(routeArguments(family, "replace", "default", route)), true)) {
        return Restore::done;
    }
    if (linkGone(family, route)) {
        notice(std::string("not put back: the default route") +
               (route.gateway.empty() ? "" : " via " + route.gateway) + " dev " + route.iface +
               ", whose link is gone; the network manager adds it again with the link");
        return Restore::linkGone;
    }
    return Restore::refused;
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

// A route record whose interface, gateway, metric or protocol fails validation is read as if the
// value were absent.
DefaultRoute sanitized(int family, DefaultRoute route) {
    if (!isInterfaceName(route.iface)) {
        route.iface.clear();
    }
    if (!route.gateway.empty()) {
        route.gateway = canonicalAddress(family, route.gateway).value_or("");
    }
    if (!isNumber(route.metric, 10) || std::stoull(route.metric) > 0xffffffffULL) {
        route.metric.clear();
    }
    if (!isProtocolName(route.protocol)) {
        route.protocol.clear();
    }
    return route;
}

// Prefixes as "address/length" in canonical form; anything else is dropped.
std::vector<std::string> canonicalPrefixes(int family, const std::vector<std::string>& items) {
    std::vector<std::string> result;
    const int bits = family == AF_INET ? 32 : 128;
    for (const auto& item : items) {
        const auto slash = item.find('/');
        const std::string length = slash == std::string::npos ? "" : item.substr(slash + 1);
        const auto address = canonicalAddress(family, item.substr(0, slash));
        if (address && isNumber(length, 3) && std::stoi(length) >= 1 && std::stoi(length) <= bits) {
            appendUnique(result, *address + "/" + length);
        }
    }
    return result;
}

namespace {

// One line of `ip route show`: its destination ("default" or a prefix) and the way out.
struct ListedRoute {
    std::string destination;
    DefaultRoute path;
};

// Unicast routes only: a line that begins with a route type (unreachable, blackhole, local, ...)
// leads nowhere outside, and a multipath route's hops are on lines of their own, which have no
// destination.
std::optional<ListedRoute> parseRouteLine(int family, const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) {
        tokens.push_back(word);
    }
    if (tokens.empty()) {
        return std::nullopt;
    }
    ListedRoute route;
    route.destination = tokens[0];
    if (route.destination != "default") {
        const auto slash = route.destination.find('/');
        if (!canonicalAddress(family, route.destination.substr(0, slash))) {
            return std::nullopt;
        }
    }
    bool gatewayParses = true;
    for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        const std::string& key = tokens[i];
        const std::string& value = tokens[i + 1];
        if (key == "via") {
            route.path.gateway = value;
            gatewayParses = canonicalAddress(family, value).has_value();
        } else if (key == "dev") {
            route.path.iface = value;
        } else if (key == "metric" && isNumber(value, 10)) {
            route.path.metric = value;
        } else if (key == "proto" && isProtocolName(value)) {
            route.path.protocol = value;
        } else {
            continue;
        }
        ++i;
    }
    // What the kernel leaves out of a listing is its default, recorded so that a restore
    // gives the route back exactly.
    if (route.path.metric.empty() && family == AF_INET) {
        route.path.metric = "0";
    }
    if (route.path.protocol.empty()) {
        route.path.protocol = "boot";
    }
    route.path = sanitized(family, route.path);
    // A route whose interface cannot be named again is left alone: moving it to the tunnel
    // would delete a route that stop could not put back.
    route.path.valid = gatewayParses && !route.path.iface.empty();
    return route;
}

std::vector<ListedRoute> listRoutes(int family, std::vector<std::string> selector) {
    std::vector<std::string> args{familyFlag(family), "route", "show"};
    args.insert(args.end(), selector.begin(), selector.end());
    std::vector<ListedRoute> routes;
    const Outcome outcome = run(ip(args));
    if (outcome.status != 0) {
        return routes;
    }
    for (const std::string& line : lines(outcome.output)) {
        if (auto route = parseRouteLine(family, line)) {
            routes.push_back(*route);
        }
    }
    return routes;
}

}  // namespace

// The default routes of a family, in the kernel's order (the first one is in use).
std::vector<DefaultRoute> defaultRoutes(int family) {
    std::vector<DefaultRoute> routes;
    for (const ListedRoute& route : listRoutes(family, {"default"})) {
        if (route.destination == "default") {
            routes.push_back(route.path);
        }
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

void deleteRoutedPrefixes(const SavedState& state) {
    for (const int family : {AF_INET, AF_INET6}) {
        for (const auto& prefix : family == AF_INET ? state.routed_ipv4 : state.routed_ipv6) {
            run(ip({familyFlag(family), "route", "del", prefix, "dev", kTunInterface}));
        }
    }
    if (state.ipv6_prohibited) {
        run(ip({"-6", "route", "del", "prohibit", "default", "metric",
                std::to_string(kTunnelMetricIpv6)}));
    }
}

bool prohibitIpv6() {
    return runOk(ip({"-6", "route", "replace", "prohibit", "default", "metric",
                     std::to_string(kTunnelMetricIpv6)}),
                 true);
}

// Stop's restore: DNS back to the uplink, the tunnel's routes and the host routes the state
// recorded gone, the saved default routes back. It goes on past every failure, so that all it
// can undo is undone; a route whose link is gone is no failure. 0, 12 or 13 (the first family
// that could not be put back).
int restoreSession(const SavedState& state) {
    removeSplitRouting(state);
    restoreDns(state);
    deleteTunnelDefaults();
    deleteRoutedPrefixes(state);
    deleteHostRoutes(AF_INET, state.server_ipv4);
    deleteHostRoutes(AF_INET6, state.server_ipv6);
    const bool ipv4 = restoreDefaultRoute(AF_INET, state.ipv4) != Restore::refused;
    const bool ipv6 = restoreDefaultRoute(AF_INET6, state.ipv6) != Restore::refused;
    if (!ipv4) {
        return protocol::kExitIpv4RouteNotRestored;
    }
    return ipv6 ? 0 : protocol::kExitIpv6RouteNotRestored;
}

// Repair's restore undoes only what is still ours: a saved default route comes back only where
// the default in use still leads into the tunnel or there is none; a default route that someone
// else (NetworkManager, a DHCP client) set since is kept.
bool restoreIfStillOurs(int family, const DefaultRoute& saved) {
    const std::vector<DefaultRoute> current = defaultRoutes(family);
    const bool ours = current.empty() || current.front().iface == kTunInterface;
    run(ip({familyFlag(family), "route", "del", "default", "dev", kTunInterface}));
    if (!ours) {
        // The saved route itself, out-ranked and never moved, needs no word.
        const DefaultRoute& now = current.front();
        if (saved.valid && (now.iface != saved.iface || now.gateway != saved.gateway ||
                            metricOf(family, now) != metricOf(family, saved))) {
            notice("kept the default route set since: dev " + now.iface);
        }
        return true;
    }
    return restoreDefaultRoute(family, saved) != Restore::refused;
}

// The tunnel becomes the default route of a family. The uplinks' default routes stay, out-ranked
// by the tunnel's lower metric; only one that the tunnel cannot out-rank (IPv4 metric 0, IPv6
// metric 1) makes way, and stop puts the saved one back. False when the kernel refused.
bool routeDefaultThroughTunnel(int family) {
    for (const DefaultRoute& route : defaultRoutes(family)) {
        if (route.iface != kTunInterface && metricOf(family, route) <= tunnelMetric(family)) {
            run(ip(routeArguments(family, "del", "default", route)));
        }
    }
    std::vector<std::string> args{familyFlag(family), "route", "replace",
                                  "default",          "dev",   kTunInterface};
    if (family == AF_INET6) {
        args.insert(args.end(), {"metric", std::to_string(kTunnelMetricIpv6)});
    }
    return runOk(ip(args), true);
}

namespace {

// A prefix as its address bytes and length; false when it does not parse.
bool parsePrefix(int family, const std::string& prefix, unsigned char (&address)[16], int& length) {
    const auto slash = prefix.find('/');
    length = family == AF_INET ? 32 : 128;
    if (slash != std::string::npos) {
        length = std::atoi(prefix.c_str() + slash + 1);
    }
    return inet_pton(family, prefix.substr(0, slash).c_str(), address) == 1;
}

// Whether `prefix` lies inside the local network that the block lets through: a route into it
// leads to the machine's neighbours, not outside.
bool withinLocalNetwork(int family, const std::string& prefix) {
    unsigned char address[16];
    int length = 0;
    if (!parsePrefix(family, prefix, address, length)) {
        return false;
    }
    for (const std::string& network : localNetworks(family)) {
        unsigned char base[16];
        int networkLength = 0;
        parsePrefix(family, network, base, networkLength);
        bool inside = length >= networkLength;
        for (int bit = 0; inside && bit < networkLength; ++bit) {
            const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
            inside = (address[bit / 8] & mask) == (base[bit / 8] & mask);
        }
        if (inside) {
            return true;
        }
    }
    return false;
}

}  // namespace

// A route more specific than the tunnel's default that leads outside through a gateway (a
// network's 0.0.0.0/1 and 128.0.0.0/1, pushed by DHCP) would carry traffic past the tunnel: the
// same prefix goes into the tunnel with a lower metric, and the state records it for stop. The
// server's pinned routes and routes into the local network stay as they are. Whether any was
// taken.
bool takeOutsideRoutesIntoTunnel(SavedState& state) {
    bool took = false;
    for (const int family : {AF_INET, AF_INET6}) {
        const std::vector<std::string>& servers =
            family == AF_INET ? state.server_ipv4 : state.server_ipv6;
        std::vector<std::string>& routed =
            family == AF_INET ? state.routed_ipv4 : state.routed_ipv6;
        for (const ListedRoute& route : listRoutes(family, {"table", "main"})) {
            const std::string address = route.destination.substr(0, route.destination.find('/'));
            if (route.destination == "default" || !route.path.valid || route.path.gateway.empty() ||
                route.path.iface == kTunInterface ||
                withinLocalNetwork(family, route.destination) ||
                std::find(servers.begin(), servers.end(), address) != servers.end()) {
                continue;
            }
            if (metricOf(family, route.path) <= tunnelMetric(family)) {
                run(ip(routeArguments(family, "del", route.destination, route.path)));
            }
            notice("taking " + route.destination + " via " + route.path.gateway + " dev " +
                   route.path.iface + " into the tunnel: it leads outside");
            if (runOk(ip({familyFlag(family), "route", "replace", route.destination, "dev",
                          kTunInterface, "metric", std::to_string(tunnelMetric(family))}),
                      false)) {
                appendUnique(routed, route.destination);
                took = true;
            }
        }
    }
    return took;
}

// The routing half of start, after the state is saved: 0 or an exit code.
int routeThroughTunnel(SavedState& state) {
    if (!waitForTunInterface()) {
        notice(std::string("TUN interface ") + kTunInterface + " was not created in time");
        return protocol::kExitNoTunInterface;
    }
    if (state.ipv4.valid) {
        if (const int failure = pinHostRoutes(AF_INET, state.ipv4, state.server_ipv4)) {
            return failure;
        }
        state.pinned_ipv4 = state.ipv4;
    }
    if (state.ipv6.valid) {
        if (const int failure = pinHostRoutes(AF_INET6, state.ipv6, state.server_ipv6)) {
            return failure;
        }
        state.pinned_ipv6 = state.ipv6;
    }
    if (state.ipv4.valid && !routeDefaultThroughTunnel(AF_INET)) {
        return protocol::kExitDefaultRouteRefused;
    }
    if (state.ipv6.valid) {
        routeDefaultThroughTunnel(AF_INET6);
    }
    takeOutsideRoutesIntoTunnel(state);
    return 0;
}

const char* familyFlag(int family) {
    return family == AF_INET ? "-4" : "-6";
}

}  // namespace route_helper
