// The lab's stand-in for xray: `run -config FILE` reads the TUN name and address from the first
// inbound and the server address, port and client id from the first outbound, creates the TUN
// device and relays its packets over UDP to the lab's far end (which plays the VPN server).
//
// Failure modes, chosen by VORN_FAKE_XRAY_MODE: "fail" (exit at once with a message), "no-tun"
// (run but never create the interface), "ignore-term" (survive SIGTERM). With
// VORN_FAKE_XRAY_ACCEPT_ID set, any other client id is refused: no packet is relayed, and
// traffic on the tunnel logs "invalid user" (at most once a second), as with a server that
// rejects every connection of an unknown account. With VORN_FAKE_XRAY_TUN_DELAY_MS set, the
// interface appears only that many milliseconds after the start.
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/lab/tun_device.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void onTerm(int) {
    g_stop = 1;
}

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

struct Server {
    int fd = -1;  // -1 when the server's name does not resolve
    sockaddr_storage address{};
    socklen_t size = 0;
};

// Like the real thing, a server whose name does not resolve leaves the process running with its
// traffic going nowhere. The socket is not connected: each packet takes the route of its moment,
// so the relay carries on through a renumbered uplink once the server's route is pinned again.
Server openUdp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        std::cerr << "lab xray: cannot resolve server " << host << std::endl;
        return {};
    }
    Server server;
    server.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::memcpy(&server.address, found->ai_addr, found->ai_addrlen);
    server.size = found->ai_addrlen;
    freeaddrinfo(found);
    return server;
}

void refuse() {
    static auto last = std::chrono::steady_clock::time_point{};
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= std::chrono::seconds(1)) {
        last = now;
        std::cerr << "lab xray: proxy/vless: connection rejected by the server: invalid user"
                  << std::endl;
    }
}

void relay(int tun, const Server& server, bool accepted) {
    char packet[65536];
    pollfd fds[2] = {{tun, POLLIN, 0}, {server.fd, POLLIN, 0}};
    const nfds_t count = server.fd < 0 ? 1 : 2;
    while (!g_stop) {
        if (poll(fds, count, 200) <= 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t size = read(tun, packet, sizeof packet);
            if (size > 0 && accepted && server.fd >= 0) {
                // A refused send (no route yet) is a lost packet, as on a real network.
                (void)!sendto(server.fd, packet, static_cast<size_t>(size), 0,
                              reinterpret_cast<const sockaddr*>(&server.address), server.size);
            } else if (size > 0) {
                refuse();
            }
        }
        if (count == 2 && (fds[1].revents & POLLIN) != 0) {
            const ssize_t size = recv(server.fd, packet, sizeof packet, 0);
            if (size > 0 && accepted) {
                (void)!write(tun, packet, static_cast<size_t>(size));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[1]) != "run" || std::string(argv[2]) != "-config") {
        std::cerr << "usage: xray run -config FILE\n";
        return 2;
    }
    const std::string mode = envOr("VORN_FAKE_XRAY_MODE", "");
    std::cout << "lab xray: starting with " << argv[3] << std::endl;
    if (mode == "fail") {
        std::cerr << "Failed to start: lab xray was told to fail" << std::endl;
        return 23;
    }
    signal(SIGTERM, mode == "ignore-term" ? SIG_IGN : onTerm);
    signal(SIGINT, onTerm);
    try {
        std::ifstream file(argv[3]);
        const auto config = nlohmann::json::parse(file);
        const auto& tunSettings = config.at("inbounds").at(0).at("settings");
        const auto& server = config.at("outbounds").at(0).at("settings").at("vnext").at(0);
        const std::string clientId = server.at("users").at(0).at("id");
        const std::string expectedId = envOr("VORN_FAKE_XRAY_ACCEPT_ID", "");
        const bool accepted = expectedId.empty() || expectedId == clientId;

        if (mode == "no-tun") {
            while (!g_stop) {
                pause();
            }
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::atoi(envOr("VORN_FAKE_XRAY_TUN_DELAY_MS", "0").c_str())));
        const int tun = lab::openTun(tunSettings.at("name"), tunSettings.at("address").at(0));
        const Server peer = openUdp(server.at("address"), server.at("port"));
        std::cout << "lab xray: tunnel " << tunSettings.at("name").get<std::string>() << " up"
                  << std::endl;
        relay(tun, peer, accepted);
    } catch (const std::exception& error) {
        std::cerr << "lab xray: " << error.what() << std::endl;
        return 1;
    }
    std::cout << "lab xray: stopped" << std::endl;
    return 0;
}
