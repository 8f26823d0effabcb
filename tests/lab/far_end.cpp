// The lab's VPN server side: receives the fake xray's UDP datagrams on the server address and
// writes them into its own TUN device in the network namespace, and sends the packets that come
// back out of that device to the last client it heard from.
// Usage: far_end LISTEN_ADDRESS PORT TUN_NAME TUN_CIDR
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "tests/lab/tun_device.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void onTerm(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: far_end LISTEN_ADDRESS PORT TUN_NAME TUN_CIDR\n";
        return 2;
    }
    signal(SIGTERM, onTerm);
    try {
        const int tun = lab::openTun(argv[3], argv[4]);
        const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(std::stoi(argv[2])));
        inet_pton(AF_INET, argv[1], &local.sin_addr);
        if (bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            throw std::runtime_error("cannot bind the server address");
        }
        std::cout << "far end: listening" << std::endl;
        sockaddr_in client{};
        socklen_t clientSize = 0;
        char packet[65536];
        pollfd fds[2] = {{tun, POLLIN, 0}, {udp, POLLIN, 0}};
        while (!g_stop) {
            if (poll(fds, 2, 200) <= 0) {
                continue;
            }
            if (fds[1].revents & POLLIN) {
                clientSize = sizeof client;
                const ssize_t size = recvfrom(udp, packet, sizeof packet, 0,
                                              reinterpret_cast<sockaddr*>(&client), &clientSize);
                if (size > 0) {
                    (void)!write(tun, packet, static_cast<size_t>(size));
                }
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t size = read(tun, packet, sizeof packet);
                if (size > 0 && clientSize > 0) {
                    sendto(udp, packet, static_cast<size_t>(size), 0,
                           reinterpret_cast<sockaddr*>(&client), clientSize);
                }
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "far end: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
