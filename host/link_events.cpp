#include "host/link_events.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace link_events {

Socket::Socket(unsigned groups) {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) {
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

Socket::~Socket() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool Socket::DrainKernelNotices() {
    bool kernel = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t size = sizeof sender;
        const ssize_t got =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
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

}  // namespace link_events
