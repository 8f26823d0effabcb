/*
 * Sets up the two ports with plain non-blocking sockets bound to loopback. One is bound and left
 * at that; the other listens, and two connections from this same object then occupy its queue. The
 * sockets must stay open for as long as the ports are to behave this way, so they are closed only
 * in the destructor.
 */
#include "demo_service/latency_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorn::demo {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binding to port 0 lets the kernel choose a free port; getsockname then writes the chosen one
// into `address`, from where it reaches `port` in host byte order.
int boundLoopbackSocket(std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fail("socket");
    }
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close() may overwrite errno, which fail() reads for its message.
        const int saved = errno;
        close(fd);
        errno = saved;
        fail("bind");
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

LatencyPorts::LatencyPorts() {
    refusing_ = boundLoopbackSocket(refusingPort_);
    silent_ = boundLoopbackSocket(silentPort_);
    if (listen(silent_, 0) != 0) {
        fail("listen");
    }
    // The first filler takes the one place in the queue; the second waits half-open behind it,
    // which keeps the queue full even if the kernel grants one place more than asked for.
    const sockaddr_in target = loopback(silentPort_);
    for (int& filler : fillers_) {
        filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0) {
            fail("socket");
        }
        // A non-blocking connect reports EINPROGRESS while the handshake is pending, which is a
        // normal result here. A blocking one could hang the constructor on the filler that finds
        // the queue full.
        if (connect(filler, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
            errno != EINPROGRESS) {
            fail("connect");
        }
    }
}

LatencyPorts::~LatencyPorts() {
    for (int fd : {fillers_[0], fillers_[1], silent_, refusing_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace vorn::demo
