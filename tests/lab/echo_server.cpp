// The lab's address-echo page: a minimal HTTP server that answers every request with the
// caller's address, with the status given on the command line (200 unless told otherwise).
// Usage: echo_server LISTEN_ADDRESS PORT [STATUS]
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <string>

// Binds a TCP listener to an IPv4 or IPv6 address, then serves connections strictly one after
// another: accept, one read, one write, close. The reply depends only on the peer address that
// accept reports and the status fixed at start; the request's content is never looked at. Wrong
// usage exits with 2 and a failure to listen with 1.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: echo_server LISTEN_ADDRESS PORT [STATUS]\n";
        return 2;
    }
    const int status = argc > 3 ? std::stoi(argv[3]) : 200;
    // A client that hangs up early then makes write fail instead of ending the server.
    signal(SIGPIPE, SIG_IGN);
    // An address of either family; the answer is the caller's address as text.
    sockaddr_storage local{};
    // Stays 0 when the argument parses as neither family, which the check before bind turns into
    // the "cannot listen" exit.
    socklen_t localSize = 0;
    const uint16_t port = htons(static_cast<uint16_t>(std::stoi(argv[2])));
    auto* local4 = reinterpret_cast<sockaddr_in*>(&local);
    auto* local6 = reinterpret_cast<sockaddr_in6*>(&local);
    if (inet_pton(AF_INET, argv[1], &local4->sin_addr) == 1) {
        local4->sin_family = AF_INET;
        local4->sin_port = port;
        localSize = sizeof *local4;
    } else if (inet_pton(AF_INET6, argv[1], &local6->sin6_addr) == 1) {
        local6->sin6_family = AF_INET6;
        local6->sin6_port = port;
        localSize = sizeof *local6;
    }
    const int listener = socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // The server closes connections first, so old ones may linger in TIME_WAIT; this lets a
    // restart bind the same port at once.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (localSize == 0 || bind(listener, reinterpret_cast<sockaddr*>(&local), localSize) != 0 ||
        listen(listener, 16) != 0) {
        std::cerr << "echo server: cannot listen\n";
        return 1;
    }
    std::cout << "echo server: listening" << std::endl;
    for (;;) {
        sockaddr_storage peer{};
        socklen_t peerSize = sizeof peer;
        const int connection = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (connection < 0) {
            continue;
        }
        // The request is read only to take it off the socket: closing with unread data can reset
        // the connection and lose the reply.
        char request[4096];
        (void)!read(connection, request, sizeof request);
        char address[INET6_ADDRSTRLEN] = "";
        if (peer.ss_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, address,
                      sizeof address);
        } else {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, address,
                      sizeof address);
        }
        const std::string body = std::string(address) + "\n";
        const std::string response =
            "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        (void)!write(connection, response.data(), response.size());
        close(connection);
    }
}
