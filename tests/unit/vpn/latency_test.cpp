// Tests the latency test and the choice of the fastest server twice over: on a ManualClock with a
// connector whose answers the test sets (exact times, a refusal, an attempt that never ends, and
// a list of 600 servers with a connector that counts the attempts in flight), and with the real
// connector against local listeners on the loopback interface: one that accepts, one closed
// port, and one whose accept queue is full so that connects hang.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/errors.h"
#include "app/core/testing/run_task.h"
#include "app/core/waits.h"
#include "app/providers/vpn_server_list.h"
#include "tests/support/vpn_fixture.h"

namespace vpn_test {
namespace {

std::vector<std::int64_t> idsOf(const std::vector<VpnServer>& servers) {
    std::vector<std::int64_t> ids;
    for (const auto& s : servers) {
        ids.push_back(s.id);
    }
    return ids;
}

class LatencyTest : public VpnProviderTest {
  protected:
    LatencyTest() {
        tcp->answers["192.0.2.40"] = 40ms;
        tcp->answers["192.0.2.15"] = 15ms;
        tcp->answers["192.0.2.99"] = std::nullopt;  // never completes
        // 192.0.2.1 refuses
    }
    std::vector<VpnServer> servers{server(1, "192.0.2.40"), server(2, "192.0.2.15"),
                                   server(3, "192.0.2.1"), server(4, "192.0.2.99")};
};

TEST_F(LatencyTest, TriesEveryServerAtOnceAndSortsByConnectTime) {
    Ended<void> ended;
    start(provider->testLatency(servers), &ended);
    ASSERT_EQ(tcp->attempts.size(), 4u);
    for (const auto& attempt : tcp->attempts) {
        EXPECT_EQ(attempt.startedAt, clock.now());
        EXPECT_EQ(attempt.port, 443);
    }
    clock.advance(1999ms);
    EXPECT_FALSE(ended.done);
    clock.advance(1ms);
    ASSERT_TRUE(ended.done);
    EXPECT_EQ(idsOf(servers), (std::vector<std::int64_t>{2, 1, 3, 4}));
    EXPECT_EQ(servers[0].latency, 15);
    EXPECT_EQ(servers[1].latency, 40);
    EXPECT_EQ(servers[2].latency, 9999);
    EXPECT_EQ(servers[3].latency, 9999);
}

TEST_F(LatencyTest, TheFastestServerIsSelectedAndStored) {
    vorn::Json list = vorn::Json::array();
    for (const auto& s : servers) {
        list.push_back(vorn::toJson(s));
    }
    http->answer("GET /api/vpn/servers", 200, list.dump());
    Ended<void> ended;
    start(provider->loadFastestServer(), &ended);
    clock.advance(2s);
    ASSERT_TRUE(ended.done);
    EXPECT_EQ(provider->selectedServer()->id, 2);
    EXPECT_EQ(vorn::Json::parse(secureStore->values.at("server"))["id"], 2);

    http->answer("GET /api/vpn/servers", 200, "[]");
    Ended<void> none;
    start(provider->loadFastestServer(), &none);
    ASSERT_TRUE(none.done);
    EXPECT_EQ(provider->state(), VpnViewState::error);
    EXPECT_EQ(provider->errorMessage(), "No servers available");
    EXPECT_EQ(provider->selectedServer()->id, 2);
}

// A connect test that counts the attempts in flight. Each takes `connectTime` on the test's
// clock or, without one, never succeeds; either way it ends at its limit, as the real connector
// does (it cancels the attempt then).
class CountingConnector final : public vorn::platform::TcpConnector {
  public:
    explicit CountingConnector(std::optional<std::chrono::milliseconds> time) : time_(time) {}

    std::vector<std::string> tried;
    std::size_t inFlight = 0;
    std::size_t mostInFlight = 0;

    vorn::core::Task<std::chrono::milliseconds> connectTime(
        std::string host, std::uint16_t, std::chrono::milliseconds limit) override {
        tried.push_back(host);
        const Counted counted(*this);
        if (!time_ || *time_ > limit) {
            co_await vorn::core::sleep(limit);
            throw vorn::core::TimeoutError(limit);
        }
        co_await vorn::core::sleep(*time_);
        co_return *time_;
    }

  private:
    // Held for as long as an attempt runs, however it ends.
    struct Counted {
        explicit Counted(CountingConnector& counting) : connector(counting) {
            connector.mostInFlight = std::max(connector.mostInFlight, ++connector.inFlight);
        }
        ~Counted() { --connector.inFlight; }
        CountingConnector& connector;
    };

    std::optional<std::chrono::milliseconds> time_;
};

// A service that lists far more servers than a latency test needs: 600, at 192.0.2.x and
// 198.51.100.x, whose connects each take 100 ms or never succeed.
class ManyServersTest : public VpnProviderTest {
  protected:
    ManyServersTest() {
        for (std::int64_t id = 1; id <= 600; ++id) {
            servers.push_back(server(id, hostOf(id)));
        }
    }

    static std::string hostOf(std::int64_t id) {
        return (id <= 250 ? "192.0.2." : "198.51.100.") + std::to_string(id % 250);
    }

    // Runs the test; it must have ended once its two seconds are over.
    void testLatency(CountingConnector& connector) {
        vorn::VpnServerList list(api, preferences,
                                 std::shared_ptr<CountingConnector>(&connector, [](auto*) {}));
        Ended<void> ended;
        start(list.testLatency(servers), &ended);
        EXPECT_LE(connector.inFlight, vorn::VpnServerList::kMaxConnectsInFlight);
        clock.advance(vorn::VpnServerList::kLatencyLimit);
        ASSERT_TRUE(ended.done);
        EXPECT_FALSE(ended.error);
        EXPECT_EQ(connector.inFlight, 0u);
    }

    std::vector<VpnServer> servers;
};

TEST_F(ManyServersTest, KeepsAtMost32ConnectsInFlightAndTestsThe500First) {
    CountingConnector connector(100ms);
    testLatency(connector);

    EXPECT_EQ(connector.mostInFlight, 32u);
    ASSERT_EQ(connector.tried.size(), 500u);
    for (std::size_t i = 0; i < 600; ++i) {
        // Sorted by latency; ties keep the service's order.
        EXPECT_EQ(servers[i].id, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(servers[i].latency, i < 500 ? 100 : 9999) << servers[i].id;
        if (i < 500) {
            EXPECT_EQ(connector.tried[i], hostOf(servers[i].id));
        }
    }
}

TEST_F(ManyServersTest, ConnectsThatHangEndWithTheTestsTwoSeconds) {
    CountingConnector connector(std::nullopt);
    testLatency(connector);

    EXPECT_EQ(connector.mostInFlight, 32u);
    EXPECT_EQ(connector.tried.size(), 32u);
    for (const VpnServer& s : servers) {
        EXPECT_EQ(s.latency, 9999) << s.id;
    }
}

// A listening socket on 127.0.0.1 with a port of its own.
class Listener {
  public:
    explicit Listener(int backlog) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(fd_, backlog), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
    std::uint16_t port_ = 0;
};

// Connects without waiting, to fill a listener's accept queue.
int connectWithoutWaiting(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

TEST(LatencyAgainstLocalListeners, AcceptingFirstThenRefusingAndHangingAtTheLimit) {
    vorn::platform::TempFolder folder;
    vorn::platform::PreferencesStore preferences(folder.path() / "preferences.json");
    vorn::VpnProviderDependencies dependencies;
    dependencies.preferences = &preferences;
    VpnProvider provider(std::move(dependencies));

    Listener accepting(16);
    Listener refusing(16);
    const std::uint16_t closedPort = refusing.port();
    refusing.close();
    // With a backlog of 0 the accept queue is full after one connection; further connection
    // requests are dropped, so a connect waits until it is given up.
    Listener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(connectWithoutWaiting(full.port()));
    }

    std::vector<VpnServer> servers{server(1, "127.0.0.1"), server(2, "127.0.0.1"),
                                   server(3, "127.0.0.1")};
    servers[0].port = full.port();
    servers[1].port = closedPort;
    servers[2].port = accepting.port();
    vorn::core::testing::runTask(provider.testLatency(servers));

    EXPECT_EQ(servers[0].id, 3);
    EXPECT_LT(servers[0].latency, 9999);
    EXPECT_EQ(servers[1].latency, 9999);
    EXPECT_EQ(servers[2].latency, 9999);
    for (int fd : fillers) {
        ::close(fd);
    }
}

}  // namespace
}  // namespace vpn_test
