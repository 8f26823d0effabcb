#include "app/platform/route_change_monitor.h"

#include <glib-unix.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn::platform {
namespace {

// rtnetlink's layout by hand: its macros cast in the C way. Every piece is copied out, so no
// alignment of the buffer is assumed.
constexpr std::size_t aligned(std::size_t size) {
    return (size + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
}

template <typename T>
T copied(std::span<const char> bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// What a route message names: the interface it leads out of (its RTA_OIF; 0 for a multipath
// route, which names none) and whether it has a gateway (RTA_GATEWAY, or hops of its own).
struct RouteTarget {
    unsigned outputInterface = 0;
    bool throughGateway = false;
};

RouteTarget routeTarget(std::span<const char> message) {
    RouteTarget target;
    std::size_t offset = aligned(sizeof(nlmsghdr)) + aligned(sizeof(rtmsg));
    while (offset + sizeof(rtattr) <= message.size()) {
        const auto attribute = copied<rtattr>(message, offset);
        if (attribute.rta_len < sizeof(rtattr) || offset + attribute.rta_len > message.size()) {
            break;
        }
        if (attribute.rta_type == RTA_OIF &&
            attribute.rta_len >= aligned(sizeof(rtattr)) + sizeof(unsigned)) {
            target.outputInterface = copied<unsigned>(message, offset + aligned(sizeof(rtattr)));
        } else if (attribute.rta_type == RTA_GATEWAY || attribute.rta_type == RTA_MULTIPATH) {
            target.throughGateway = true;
        }
        offset += aligned(attribute.rta_len);
    }
    return target;
}

// Whether one message is a change that matters (see holdsRouteChange).
bool mattersForRoutes(std::span<const char> message, unsigned ignoredIndex) {
    const auto header = copied<nlmsghdr>(message, 0);
    const std::size_t body = aligned(sizeof(nlmsghdr));
    switch (header.nlmsg_type) {
        case RTM_NEWROUTE: {
            if (message.size() < body + sizeof(rtmsg)) {
                return false;
            }
            const auto route = copied<rtmsg>(message, body);
            const RouteTarget target = routeTarget(message);
            if (route.rtm_table != RT_TABLE_MAIN ||
                (ignoredIndex != 0 && target.outputInterface == ignoredIndex)) {
                return false;
            }
            // A default route, or one more specific that leads outside through a gateway (a
            // network's 0.0.0.0/1 and 128.0.0.0/1); not a host route, which is the helper's pin.
            const unsigned hostLength = route.rtm_family == AF_INET6 ? 128 : 32;
            return route.rtm_dst_len == 0 ||
                   (target.throughGateway && route.rtm_dst_len < hostLength);
        }
        case RTM_NEWADDR:
        case RTM_DELADDR: {
            if (message.size() < body + sizeof(ifaddrmsg)) {
                return false;
            }
            const auto address = copied<ifaddrmsg>(message, body);
            return ignoredIndex == 0 || address.ifa_index != ignoredIndex;
        }
        default:
            return false;
    }
}

}  // namespace

bool holdsRouteChange(std::span<const char> messages, unsigned ignoredIndex) {
    std::size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= messages.size()) {
        const auto header = copied<nlmsghdr>(messages, offset);
        if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > messages.size()) {
            return false;
        }
        if (mattersForRoutes(messages.subspan(offset, header.nlmsg_len), ignoredIndex)) {
            return true;
        }
        offset += aligned(header.nlmsg_len);
    }
    return false;
}

NetlinkRouteChangeMonitor::NetlinkRouteChangeMonitor(const char* ignoredInterface)
    : ignoredInterface_(ignoredInterface) {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) {
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups =
        RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    source_ = g_unix_fd_add(fd_, G_IO_IN, &NetlinkRouteChangeMonitor::onReadable, this);
}

NetlinkRouteChangeMonitor::~NetlinkRouteChangeMonitor() {
    if (source_ != 0) {
        g_source_remove(source_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

gboolean NetlinkRouteChangeMonitor::onReadable(gint /*fd*/, GIOCondition /*condition*/,
                                               gpointer self) {
    static_cast<NetlinkRouteChangeMonitor*>(self)->_read();
    return G_SOURCE_CONTINUE;
}

void NetlinkRouteChangeMonitor::_read() {
    // Looked up at each notice: the tunnel comes and goes with the sessions.
    const unsigned tunnel = if_nametoindex(ignoredInterface_);
    bool changed = false;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t size = sizeof sender;
        const ssize_t got =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An overflowed queue lost notices: they may have held a change.
            changed = changed || errno == ENOBUFS;
            break;
        }
        // Only the kernel's notices count; anyone may send to this socket.
        if (size == sizeof sender && sender.nl_pid == 0 &&
            holdsRouteChange({buffer, static_cast<std::size_t>(got)}, tunnel)) {
            changed = true;
        }
    }
    if (changed) {
        settle_ = std::make_unique<core::Timer>(kSettle, [this] { settled.emit(); });
    }
}

}  // namespace vorn::platform
