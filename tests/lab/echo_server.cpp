// The lab's address-echo page: a minimal HTTP server that answers every request with the
// caller's address, with the status given on the command line (200 unless told otherwise).
// Usage: echo_server LISTEN_ADDRESS PORT [STATUS]
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <string>

// Handles one connection at a time: accept, one read, one write, close. The request is read but
// never examined, so path and method make no difference; the body comes from the peer address that
// accept filled in. A status other than 200 changes only the status line, so 500 gives "500 Error"
// with the same body.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: echo_server LISTEN_ADDRESS PORT [STATUS]\n";
        return 2;
    }
    const int status = argc > 3 ? std::stoi(argv[3]) : 200;
    // Without this, writing to a caller that has already hung up would end the whole server; now
    // only that write fails.
    signal(SIGPIPE, SIG_IGN);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(std::stoi(argv[2])));
    inet_pton(AF_INET, argv[1], &local.sin_addr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener, 16) != 0) {
        std::cerr << "echo server: cannot listen\n";
        return 1;
    }
    std::cout << "echo server: listening" << std::endl;
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const int connection = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (connection < 0) {
            continue;
        }
        char request[4096];
        (void)!read(connection, request, sizeof request);
        char address[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        // The line feed counts towards Content-Length: an eight-character address gives 9.
        const std::string body = std::string(address) + "\n";
        const std::string response =
            "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        (void)!write(connection, response.data(), response.size());
        close(connection);
    }
}
