// Tests name lookup and TCP connect tests with real sockets. The program runs alone in private
// network namespaces (in_private_network.sh): loopback only, and the name server in resolv.conf
// is 127.0.0.1:53, where this test holds a UDP socket that reads nothing, so a lookup that goes
// to DNS never gets an answer. The desktop proxy is a resolver of the test's own, installed as
// the process's default, with a listening socket as the proxy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "app/core/gio_call.h"
#include "app/core/testing/run_task.h"
#include "app/platform/host_resolver.h"
#include "app/platform/tcp_connector.h"
#include "tests/platform/fake_proxy_resolver.h"

namespace vorn::platform {
namespace {

using namespace std::chrono_literals;
using core::testing::runTask;

class Socket {
  public:
    explicit Socket(int type) : fd_(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~Socket() { close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Binds to 127.0.0.1:`port` (0: any free port) and answers the port bound.
    std::uint16_t bindLoopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return 0;
        }
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

TEST(GioHostResolver, HostsFileNameResolvesWithinTheLimit) {
    GioHostResolver resolver;
    auto addresses = runTask(resolver.lookup("localhost", 5s));
    ASSERT_FALSE(addresses.empty());
    EXPECT_TRUE(std::find(addresses.begin(), addresses.end(), "127.0.0.1") != addresses.end() ||
                std::find(addresses.begin(), addresses.end(), "::1") != addresses.end());
}

TEST(GioHostResolver, LimitEndsALookupThatTheNameServerNeverAnswers) {
    Socket silentNameServer(SOCK_DGRAM);
    ASSERT_EQ(silentNameServer.bindLoopback(53), 53)
        << "cannot hold 127.0.0.1:53; run this test through in_private_network.sh";
    GioHostResolver resolver;
    EXPECT_THROW(runTask(resolver.lookup("probe.vorn-vpn.test", 300ms)), core::TimeoutError);
}

// Readable when a connection waits on the listening socket to be accepted.
bool connectionWaiting(const Socket& listener) {
    pollfd entry{listener.fd(), POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

// First of the connect tests: GIO picks its default proxy resolver once, at the first proxied
// connection of the process.
TEST(GioTcpConnector, ConnectsDirectlyWhenTheDesktopNamesAProxy) {
    Socket server(SOCK_STREAM);
    const std::uint16_t serverPort = server.bindLoopback(0);
    Socket proxy(SOCK_STREAM);
    const std::uint16_t proxyPort = proxy.bindLoopback(0);
    ASSERT_NE(serverPort, 0);
    ASSERT_NE(proxyPort, 0);
    ASSERT_EQ(listen(server.fd(), 4), 0);
    ASSERT_EQ(listen(proxy.fd(), 4), 0);
    ASSERT_TRUE(testing::proxyEverythingThrough(proxyPort))
        << "something asked for the default proxy resolver first";

    // An ordinary GIO client goes to the proxy, which never answers its handshake.
    core::GObjectPtr<GSocketClient> ordinary(g_socket_client_new());
    g_socket_client_set_timeout(ordinary.get(), 1);
    GError* error = nullptr;
    core::GObjectPtr<GSocketConnection> viaProxy(
        g_socket_client_connect_to_host(ordinary.get(), "127.0.0.1", serverPort, nullptr, &error));
    core::GErrorPtr owned(error);
    ASSERT_TRUE(connectionWaiting(proxy)) << "the desktop proxy is not in force";
    close(accept(proxy.fd(), nullptr, nullptr));

    GioTcpConnector connector;
    EXPECT_GE(runTask(connector.connectTime("127.0.0.1", serverPort, 5s)).count(), 0);
    EXPECT_TRUE(connectionWaiting(server));
    EXPECT_FALSE(connectionWaiting(proxy));
}

TEST(GioTcpConnector, ListeningPortGivesAConnectTime) {
    Socket listener(SOCK_STREAM);
    std::uint16_t port = listener.bindLoopback(0);
    ASSERT_NE(port, 0);
    ASSERT_EQ(listen(listener.fd(), 4), 0);
    GioTcpConnector connector;
    EXPECT_GE(runTask(connector.connectTime("127.0.0.1", port, 5s)).count(), 0);
}

TEST(GioTcpConnector, RefusingPortIsAGioErrorNotATimeout) {
    std::uint16_t port = 0;
    {
        Socket closed(SOCK_STREAM);
        port = closed.bindLoopback(0);
    }
    ASSERT_NE(port, 0);
    GioTcpConnector connector;
    try {
        runTask(connector.connectTime("127.0.0.1", port, 5s));
        FAIL() << "connected to a closed port";
    } catch (const core::GioError& error) {
        EXPECT_TRUE(error.matches(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) << error.what();
    }
}

}  // namespace
}  // namespace vorn::platform
