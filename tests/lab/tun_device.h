// A TUN device for the lab's test doubles: created by name, given an IPv4 address and brought up,
// and removed by the kernel when the descriptor closes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace lab {

// The request selects what is set, the address or the netmask. Both travel in the same place,
// because ifr_addr and ifr_netmask share a union in ifreq.
inline void setIpv4(int control, const std::string& name, unsigned long request,
                    const std::string& address) {
    ifreq request_data{};
    // Copying at most IFNAMSIZ - 1 bytes into a zeroed struct keeps the final zero, so a longer
    // name is cut to 15 characters.
    std::strncpy(request_data.ifr_name, name.c_str(), IFNAMSIZ - 1);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: " + address);
    }
    std::memcpy(&request_data.ifr_addr, &in, sizeof in);
    if (ioctl(control, request, &request_data) != 0) {
        throw std::runtime_error("cannot configure " + name + ": " + std::strerror(errno));
    }
}

// cidr is "a.b.c.d/len"; returns the open TUN descriptor.
inline int openTun(const std::string& name, const std::string& cidr) {
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot open /dev/net/tun: ") + std::strerror(errno));
    }
    ifreq request{};
    // IFF_NO_PI leaves out the header before each packet, so reads and writes carry bare IP
    // packets.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) != 0) {
        throw std::runtime_error("cannot create " + name + ": " + std::strerror(errno));
    }
    const auto slash = cidr.find('/');
    const int bits = std::stoi(cidr.substr(slash + 1));
    // For /24 the shift is 8, giving 0xFFFFFF00, or 255.255.255.0. Zero is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    in_addr mask{htonl(bits == 0 ? 0 : ~0U << (32 - bits))};
    char maskText[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &mask, maskText, sizeof maskText);

    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The address goes first, since a netmask can only be set on an address the interface already
    // has.
    setIpv4(control, name, SIOCSIFADDR, cidr.substr(0, slash));
    setIpv4(control, name, SIOCSIFNETMASK, maskText);
    ifreq flags{};
    std::strncpy(flags.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // The current flags are read and added to, so those the kernel set on the device are kept.
    ioctl(control, SIOCGIFFLAGS, &flags);
    flags.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(control, SIOCSIFFLAGS, &flags) != 0) {
        throw std::runtime_error("cannot bring up " + name + ": " + std::strerror(errno));
    }
    // The control socket only carried the requests; the device itself lives as long as fd, which
    // the caller now owns.
    close(control);
    return fd;
}

}  // namespace lab
