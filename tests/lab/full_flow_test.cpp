// The product connects: the app logic (no window) runs on a lab machine with the real messenger,
// the host's "v2ray" channel and engine, the installed set-user-ID route helper, the fake xray
// and the tunnel's far end, and the REST test service playing the VPN service. Run by
// full_flow.sh inside the client namespace, in a private Secret Service.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/settings.h"
#include "app/core/task_scope.h"
#include "app/core/testing/run_task.h"
#include "app/platform/app_messenger.h"
#include "app/platform/physical_network.h"
#include "app/providers/auth_provider.h"
#include "app/providers/traffic_block_settings.h"
#include "app/providers/vpn_provider.h"
#include "app/services/v2ray_channel.h"
#include "app/services/vpn_status_feed.h"
#include "app/utils/console_print.h"
#include "embedder/messenger.h"
#include "host/engine_options.h"
#include "host/v2ray_channel_linux.h"
#include "tests/lab/lab_machine.h"
#include "tests/support/fake_logind.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/secure_storage_messenger.h"
#include "tests/support/test_service.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using core::testing::runTask;
using test_service::Answer;
using test_service::TestService;
using Json = nlohmann::ordered_json;
using lab::labValue;
using lab::readFile;
using lab::routeSnapshot;
using lab::run;

// The registration answer hands out this id and it differs from the account's uuid, so an xray
// config built from kUserUuid would not contain it and the fake xray would refuse that client.
constexpr const char* kDeviceClientId = "6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b";
constexpr const char* kUserUuid = "aa11bb22-cc33-4d44-8e55-ff6677889900";

// The physical cable of the lab machine: its far end in the network namespace.
void physicalLink(const char* upOrDown) {
    // Only lab1, the end inside the LAB_NET namespace, is switched. The test never touches lab0,
    // the end this machine routes through, so the loss has to be noticed as an unplugged cable
    // would be.
    run("ip netns exec " + labValue("LAB_NET") + " ip link set lab1 " + upOrDown);
}

// Entries differ only in id, name and host. Latency is 0 and available is true in each, so the
// list itself gives no hint which server is faster.
Json server(int id, const std::string& name, const std::string& host) {
    return {{"id", id},       {"name", name},         {"host", host},     {"port", 443},
            {"type", "tcp"},  {"country", "Lab"},     {"flag", "🏳"},   {"latency", 0},
            {"security", ""}, {"encryption", "none"}, {"available", true}};
}

class FullFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(labValue("LAB_NET").empty()) << "run this test through full_flow.sh";
        core::Settings settings = core::defaultSettings();
        settings.apiBaseUrl = service.baseUrl();
        settings.probeHost = "probe.lab.test";
        core::setAppSettings(settings);
        // The channel is registered on the same messenger the app is given next, so the app's
        // calls reach the host's engine inside this process.
        register_v2ray_channel_linux(&messenger);
        platform::setAppMessenger(messenger);
        // Kept for the checks, and still shown in the lab's output.
        setConsolePrinter([this](std::string_view line) {
            // The view is copied into a string, because the checks read the line long after the
            // call that printed it.
            printed_.emplace_back(line);
            plainConsolePrint(line);
        });

        Json account = {{"id", 7},
                        {"uuid", kUserUuid},
                        {"name", "Lab User"},
                        {"email", "user@lab.test"},
                        {"active", true}};
        service.answer("POST", "/api/login",
                       Answer::json(200, {{"accessToken", "lab-access"},
                                          {"refreshToken", "lab-refresh"},
                                          {"expiresInMinutes", 60},
                                          {"user", account}}));
        service.answer("GET", "/api/me", Answer::json(200, account));
        service.answer("POST", "/api/device/register",
                       Answer::json(200, {{"device_id", 5},
                                          {"registration_status", "full"},
                                          {"success", true},
                                          {"provisioning_complete", true},
                                          {"xray_client_uuid", kDeviceClientId},
                                          {"xray_email", "device5@lab.test"}}));
        // The first server refuses connections; the second answers: it is the fastest.
        service.answer("GET", "/api/vpn/servers",
                       Answer::json(200, Json::array({server(1, "Refusing", "203.0.113.11"),
                                                      server(2, "Lab", labValue("LAB_SERVER4"))})));
        // Taken last, before any session exists. The first test compares against it after stopVpn,
        // and TearDown does so after every test.
        before_ = routeSnapshot();
    }

    // The order matters: the cable first, then the session, the provider and the engine, then half
    // a second of main loop for work still queued. The routes are compared only after all that.
    void TearDown() override {
        // A test that failed while the cable was out would otherwise leave it down, both for the
        // comparison below and for the next test.
        physicalLink("up");
        // vpn_ is still null when a test stopped before signInAndPickAServer created it.
        if (vpn_ && vpn_->isConnected()) {
            // A failing stop is swallowed so that the rest of the cleanup still runs; routes it
            // left behind show up in the comparison at the end.
            try {
                runTask(vpn_->stopVpn());
            } catch (...) {
            }
        }
        vpn_.reset();
        g_v2ray_engine.reset();  // as at process exit
        test_service::runLoopFor(500ms);
        // The printer's lambda captures this fixture, so it has to be replaced before the fixture
        // is destroyed.
        setConsolePrinter({});
        EXPECT_EQ(before_, routeSnapshot()) << "the routes were not restored";
    }

    bool printedLineStarting(std::string_view start) const {
        // With position 0, rfind can match only at the start of the line, which makes this a
        // prefix test rather than a search through the whole line.
        return std::any_of(printed_.begin(), printed_.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    // Signs in and selects the fastest server; returns the signed-in user.
    User signInAndPickAServer() {
        // The auth provider lives only for this call and the user is returned by value. ASSERT
        // macros cannot be used in a function that returns a value, so failures here do not stop
        // the test; callers assert on the selected server themselves.
        AuthProvider auth;
        runTask(auth.init());
        EXPECT_EQ(std::nullopt, runTask(auth.signin("user@lab.test", "lab-password", true)));
        EXPECT_TRUE(auth.isAuthenticated());
        vpn_ = std::make_unique<VpnProvider>();
        transitions_ = vpn_->addListener([this] {
            // Listeners may be told of changes other than the state, so repeats in a row are
            // dropped: connecting, connecting, connected is kept as connecting, connected.
            if (states_.empty() || states_.back() != vpn_->state()) {
                states_.push_back(vpn_->state());
            }
        });
        runTask(vpn_->loadFastestServer());
        EXPECT_TRUE(vpn_->selectedServer().has_value());
        return auth.user().value_or(User{});
    }

    // xray gets the environment the engine was made with, as in the program: the client id the
    // lab's xray accepts is set first, then the engine is made anew.
    void acceptOnlyClientId(const char* clientId) {
        setenv("VORN_FAKE_XRAY_ACCEPT_ID", clientId, 1);
        g_v2ray_engine = std::make_unique<V2RayEngineLinux>();
    }

    // Runs the main loop while waiting instead of sleeping, since the work that changes the state
    // is driven by that loop. False means the limit passed first.
    bool waitForState(VpnViewState wanted, std::chrono::milliseconds limit) {
        return test_service::runLoopUntil([&] { return vpn_->state() == wanted; }, limit);
    }

    TestService service;
    embedder::Messenger messenger = test_support::messengerWithSecureStorage();
    std::unique_ptr<VpnProvider> vpn_;
    core::Subscription transitions_;
    std::vector<VpnViewState> states_;
    std::vector<std::string> printed_;
    std::string before_;
};

TEST_F(FullFlow, ConnectsLosesTheNetworkReconnectsByItselfAndStops) {
    acceptOnlyClientId(kDeviceClientId);
    const User user = signInAndPickAServer();
    ASSERT_TRUE(vpn_->selectedServer().has_value());
    EXPECT_EQ(2, vpn_->selectedServer()->id) << "the fastest server is the one that answers";

    runTask(vpn_->startVpn(user, *vpn_->selectedServer()));
    ASSERT_EQ(VpnViewState::connected, vpn_->state()) << vpn_->errorMessage().value_or("");
    EXPECT_EQ((std::vector<VpnViewState>{VpnViewState::preparing, VpnViewState::connecting,
                                         VpnViewState::connected}),
              states_);
    EXPECT_EQ(1u, service.requestsTo("POST", "/api/device/register").size());
    EXPECT_NE(std::string::npos,
              readFile(DefaultEngineOptions().paths.runtime_config_path).find(kDeviceClientId))
        << "xray got the client id the service handed to this device";
    EXPECT_NE(std::string::npos, run("ip -4 route show default").find("dev vorn_vpn0"));
    test_service::runLoopFor(2500ms);
    EXPECT_NE("00:00", vpn_->connectionTime()) << "the clock runs";

    // An unplugged cable: the watchdog ends the session and the routes go back to the cable.
    physicalLink("down");
    ASSERT_TRUE(waitForState(VpnViewState::reconnectRequired, 90s))
        << "state " << static_cast<int>(vpn_->state());
    // Ended as a lost physical network, read from the interface the helper recorded; a lost
    // tunnel would have said "VPN tunnel lost internet".
    EXPECT_EQ(VpnErrorCode::noInternet, vpn_->errorCode());
    EXPECT_EQ(std::nullopt, vpn_->errorMessage());
    EXPECT_TRUE(printedLineStarting("Internet watchdog: physical network loss 2/2"));
    EXPECT_TRUE(
        printedLineStarting("Internet watchdog: confirmed physical internet loss, stopping VPN"));
    EXPECT_TRUE(printedLineStarting("Internet watchdog: Linux physical interface lab0 "));
    EXPECT_FALSE(printedLineStarting("Internet watchdog: VPN tunnel internet failed"));
    EXPECT_TRUE(vpn_->autoReconnectPending());
    EXPECT_EQ(std::string::npos, run("ip -4 route show").find("vorn_vpn0"));
    EXPECT_NE(std::string::npos, run("ip -4 route show default").find("via 192.0.2.1 dev lab0"));
    EXPECT_NE(std::string::npos, run("nft list tables").find("inet vorn_vpn"))
        << "traffic stays blocked while the session is down";

    // The cable comes back: the session comes back by itself.
    physicalLink("up");
    ASSERT_TRUE(waitForState(VpnViewState::connected, 120s))
        << "state " << static_cast<int>(vpn_->state()) << ": " << vpn_->errorMessage().value_or("");
    EXPECT_NE(std::string::npos, run("ip -4 route show default").find("dev vorn_vpn0"));

    runTask(vpn_->stopVpn());
    EXPECT_EQ(VpnViewState::idle, vpn_->state());
    EXPECT_EQ(before_, routeSnapshot()) << "stopping puts every route back";
    EXPECT_EQ(std::string::npos, run("nft list tables").find("vorn_vpn"))
        << "the user's stop lifts the block";
}

// The uplink renumbered to a new subnet and gateway under a live session (the old address goes,
// and with it the pinned server route; a DHCP client adds the new default route): the app sees
// the route change, has the server pinned again and checks the tunnel, which carries traffic
// again within 5 s; counters on the network side see nothing leave outside the tunnel.
TEST_F(FullFlow, ARenumberedUplinkIsFollowedWithoutLeavingTheTunnel) {
    const std::string net = "ip netns exec " + labValue("LAB_NET") + " ";
    const std::string made = run(net +
                                 "nft -f - <<'NFT'\n"
                                 "table netdev leakwatch {\n"
                                 "  counter outside {}\n"
                                 "  chain ingress {\n"
                                 "    type filter hook ingress device \"lab1\" priority 0;\n"
                                 "    ip daddr 198.51.100.99 counter name \"outside\"\n"
                                 "  }\n"
                                 "}\nNFT\n");
    ASSERT_EQ("", made) << "the counters of the network side";
    const auto leaked = [&net] {
        const std::string listing = run(net + "nft list counter netdev leakwatch outside");
        const std::size_t at = listing.find("packets ");
        return at == std::string::npos ? -1 : std::atoi(listing.c_str() + at + 8);
    };
    const auto probeOutside = [] {
        run("timeout 1 bash -c 'exec 3<>/dev/tcp/198.51.100.99/80'; "
            "echo x >/dev/udp/198.51.100.99/9");
    };
    acceptOnlyClientId(kDeviceClientId);
    const User user = signInAndPickAServer();
    runTask(vpn_->startVpn(user, *vpn_->selectedServer()));
    ASSERT_EQ(VpnViewState::connected, vpn_->state()) << vpn_->errorMessage().value_or("");
    probeOutside();
    ASSERT_EQ(0, leaked()) << "connected: nothing leaves outside the tunnel";

    run(net + "ip addr add 192.0.2.129/25 dev lab1");
    run("ip addr del 192.0.2.2/24 dev lab0");
    run(net + "ip addr del 192.0.2.1/24 dev lab1");
    run("ip addr add 192.0.2.130/25 dev lab0");
    run("ip route add default via 192.0.2.129 dev lab0 proto dhcp metric 100");
    const auto renumbered = std::chrono::steady_clock::now();
    probeOutside();
    EXPECT_TRUE(test_service::runLoopUntil(
        [this] {
            return printedLineStarting(
                "Internet watchdog: VPN tunnel works after the network change");
        },
        5s))
        << "the tunnel carries traffic again within 5 s of the renumbering";
    EXPECT_LT(std::chrono::steady_clock::now() - renumbered, 5s);
    EXPECT_NE(std::string::npos,
              run("ip -4 route show " + labValue("LAB_SERVER4")).find("via 192.0.2.129 dev lab0"));
    EXPECT_NE(std::string::npos,
              run("curl -4 --silent --max-time 4 " + labValue("VORN_VPN_IP_ECHO_URL"))
                  .find("172.19.0.1"));
    EXPECT_EQ(VpnViewState::connected, vpn_->state());
    EXPECT_FALSE(vpn_->isReconnecting());
    probeOutside();
    EXPECT_EQ(0, leaked()) << "nothing left outside the tunnel throughout";

    runTask(vpn_->stopVpn());
    EXPECT_NE(std::string::npos, run("ip -4 route show default").find("via 192.0.2.129 dev lab0"))
        << "the stop puts back the new gateway";
    // The lab's own numbering back, for the oracle of the tear-down.
    run("ip route del default via 192.0.2.129 dev lab0 proto dhcp metric 100");
    run(net + "ip addr add 192.0.2.1/24 dev lab1");
    run("ip addr del 192.0.2.130/25 dev lab0");
    run(net + "ip addr del 192.0.2.129/25 dev lab1");
    run("ip addr add 192.0.2.2/24 dev lab0");
    run("ip route add default via 192.0.2.1 dev lab0");
    run(net + "nft delete table netdev leakwatch");
}

// The uplink loses its addresses under a live session (as a network manager flushes them when
// Wi-Fi drops): the tunnel carries nothing, the watchdog ends the session keeping the block (the
// helper's stop finishes though the saved route's gateway is gone), the app knows that traffic
// is blocked, and the session comes back by itself through the block as soon as the link and
// its default route are back.
TEST_F(FullFlow, AFlushedUplinkIsReconnectedThroughTheBlockOnceItsRouteIsBack) {
    acceptOnlyClientId(kDeviceClientId);
    const User user = signInAndPickAServer();
    runTask(vpn_->startVpn(user, *vpn_->selectedServer()));
    ASSERT_EQ(VpnViewState::connected, vpn_->state()) << vpn_->errorMessage().value_or("");

    run("ip addr flush dev lab0 scope global");
    ASSERT_TRUE(waitForState(VpnViewState::reconnectRequired, 120s))
        << "state " << static_cast<int>(vpn_->state()) << ": " << vpn_->errorMessage().value_or("");
    EXPECT_EQ("VPN tunnel lost internet", vpn_->errorMessage().value_or(""));
    EXPECT_TRUE(vpn_->trafficBlocked()) << "the app knows that traffic stays blocked";
    EXPECT_NE(std::string::npos, run("nft list tables").find("inet vorn_vpn"));
    EXPECT_NE(std::string::npos,
              readFile(platform::physical_network::kRouteStateFile).find("block=1"));
    EXPECT_EQ(std::string::npos, run("ip -4 route show").find("default dev vorn_vpn0"));

    // The link comes back, and with it the default route the network manager adds again.
    run("ip addr add 192.0.2.2/24 dev lab0");
    run("ip route add default via 192.0.2.1 dev lab0");
    ASSERT_TRUE(waitForState(VpnViewState::connected, 60s))
        << "state " << static_cast<int>(vpn_->state()) << ": " << vpn_->errorMessage().value_or("");
    EXPECT_FALSE(vpn_->trafficBlocked());
    EXPECT_NE(std::string::npos, run("ip -4 route show default").find("dev vorn_vpn0"));

    runTask(vpn_->stopVpn());
    EXPECT_EQ(VpnViewState::idle, vpn_->state());
    EXPECT_EQ(before_, routeSnapshot()) << "stopping puts every route back";
}

// The user's stop while the uplink has lost its addresses: the stop succeeds, the block is
// lifted and nothing of the session is left; the link's return gives the routes back.
TEST_F(FullFlow, TheUsersStopWithAFlushedUplinkEndsCleanly) {
    acceptOnlyClientId(kDeviceClientId);
    const User user = signInAndPickAServer();
    runTask(vpn_->startVpn(user, *vpn_->selectedServer()));
    ASSERT_EQ(VpnViewState::connected, vpn_->state()) << vpn_->errorMessage().value_or("");

    run("ip addr flush dev lab0 scope global");
    runTask(vpn_->stopVpn());
    EXPECT_EQ(VpnViewState::idle, vpn_->state()) << vpn_->errorMessage().value_or("");
    EXPECT_FALSE(vpn_->trafficBlocked());
    EXPECT_EQ(std::string::npos, run("nft list tables").find("vorn_vpn"))
        << "the user's stop lifts the block";
    EXPECT_EQ("", readFile(platform::physical_network::kRouteStateFile));

    run("ip addr add 192.0.2.2/24 dev lab0");
    run("ip route add default via 192.0.2.1 dev lab0");
}

// With the block off, a network pushes the two halves of the address space through its gateway
// (DHCP option 121) and later an IPv6 default route comes to the IPv4-only session: the app sees
// each route change and has the engine re-pin, which takes them into the tunnel; counters on the
// network side see nothing leave outside once the app has followed.
TEST_F(FullFlow, RoutesThatArriveLaterAreTakenIntoTheTunnelWithTheBlockOff) {
    const std::string net = "ip netns exec " + labValue("LAB_NET") + " ";
    run(net + "ip -6 addr add 2001:db8:99::99/128 dev lo");
    const std::string made = run(net +
                                 "nft -f - <<'NFT'\n"
                                 "table netdev leakwatch {\n"
                                 "  counter outside4 {}\n"
                                 "  counter outside6 {}\n"
                                 "  chain ingress {\n"
                                 "    type filter hook ingress device \"lab1\" priority 0;\n"
                                 "    ip daddr 198.51.100.99 counter name \"outside4\"\n"
                                 "    ip6 daddr 2001:db8:99::99 counter name \"outside6\"\n"
                                 "  }\n"
                                 "}\nNFT\n");
    ASSERT_EQ("", made) << "the counters of the network side";
    const auto counted = [&net](const std::string& name) {
        const std::string listing = run(net + "nft list counter netdev leakwatch " + name);
        const std::size_t at = listing.find("packets ");
        return at == std::string::npos ? -1 : std::atoi(listing.c_str() + at + 8);
    };
    const auto probeOutside = [] {
        run("timeout 1 bash -c 'exec 3<>/dev/tcp/198.51.100.99/80'; "
            "echo x >/dev/udp/198.51.100.99/9; "
            "timeout 1 bash -c 'exec 3<>/dev/tcp/2001:db8:99::99/80'; "
            "echo x >/dev/udp/2001:db8:99::99/9");
    };
    const auto followed = [this](std::size_t times) {
        return test_service::runLoopUntil(
            [&] {
                return std::count(printed_.begin(), printed_.end(),
                                  "Internet watchdog: VPN tunnel works after the network change") >=
                       static_cast<std::ptrdiff_t>(times);
            },
            10s);
    };
    TrafficBlockSettings().save({.blockTraffic = false, .allowLocalNetwork = true});
    acceptOnlyClientId(kDeviceClientId);
    const User user = signInAndPickAServer();
    runTask(vpn_->startVpn(user, *vpn_->selectedServer()));
    ASSERT_EQ(VpnViewState::connected, vpn_->state()) << vpn_->errorMessage().value_or("");
    EXPECT_EQ(std::string::npos, run("nft list tables").find("vorn_vpn")) << "no block";

    run("ip route add 0.0.0.0/1 via 192.0.2.1 dev lab0 proto dhcp metric 100");
    run("ip route add 128.0.0.0/1 via 192.0.2.1 dev lab0 proto dhcp metric 100");
    ASSERT_TRUE(followed(1)) << "the /1 routes are followed";
    const int outside4 = counted("outside4");
    probeOutside();
    EXPECT_EQ(outside4, counted("outside4"))
        << "/1 routes: nothing leaves outside\n"
        << run("ip -4 route show") << readFile(DefaultEngineOptions().paths.helper_log_path);

    run("ip -6 addr add 2001:db8:1::2/64 dev lab0");
    run("ip -6 route add default via 2001:db8:1::1 dev lab0 proto ra metric 1024");
    ASSERT_TRUE(followed(2)) << "the late IPv6 default is followed";
    const int outside6 = counted("outside6");
    probeOutside();
    EXPECT_EQ(outside6, counted("outside6")) << "late IPv6 default: nothing leaves outside";
    EXPECT_EQ(VpnViewState::connected, vpn_->state());

    runTask(vpn_->stopVpn());
    EXPECT_EQ(VpnViewState::idle, vpn_->state());
    TrafficBlockSettings().save({});
    run("ip route del 0.0.0.0/1; ip route del 128.0.0.0/1");
    run("ip -6 route del default via 2001:db8:1::1 dev lab0; ip -6 addr del 2001:db8:1::2/64 dev "
        "lab0");
    run(net + "nft delete table netdev leakwatch; " + net +
        "ip -6 addr del 2001:db8:99::99/128 dev lo");
}

// An engine that dies is reported at its exit: the host sees xray end on its pidfd and answers
// the app's watch. The feed here would poll only once an hour, so its report of the end can
// only have come from that event; the session controller, on the same feed, follows.
TEST_F(FullFlow, AnEngineThatDiesIsReportedAtItsExit) {
    acceptOnlyClientId(kDeviceClientId);
    const User user = signInAndPickAServer();
    runTask(vpn_->startVpn(user, *vpn_->selectedServer()));
    ASSERT_EQ(VpnViewState::connected, vpn_->state()) << vpn_->errorMessage().value_or("");
    vpn_->startListeningVpnStatus();

    std::vector<bool> seen;
    const VpnStatusFeed hourly(&V2RayChannel::getVpnRunning, &V2RayChannel::watchVpnRunning, 1h);
    VpnStatusSubscription watching =
        hourly.listen([&seen](bool running) { seen.push_back(running); });
    ASSERT_TRUE(test_service::runLoopUntil([&seen] { return !seen.empty(); }, 10s));
    ASSERT_EQ(std::vector<bool>{true}, seen);

    const EngineStatus engine = g_v2ray_engine->Snapshot();
    ASSERT_TRUE(engine.xray);
    kill(engine.xray->pid(), SIGKILL);
    EXPECT_TRUE(test_service::runLoopUntil([&seen] { return seen.size() == 2; }, 10s))
        << "the end of xray was not reported";
    EXPECT_EQ((std::vector<bool>{true, false}), seen);
    EXPECT_TRUE(test_service::runLoopUntil([this] { return !vpn_->isConnected(); }, 10s));
}

// A suspend under a live session, and a tunnel that carries nothing after the resume (the
// network drops the tunnel's packets meanwhile), with a fake logind on the private system bus:
// the delay lock is let go at the suspend and taken again at the resume, the tunnel is checked
// at once and again until three tests in a row have failed, the session ends with the block kept,
// and it comes back by itself through the block once the tunnel carries traffic again.
TEST_F(FullFlow, AfterAResumeADeadTunnelIsReconnectedThroughTheBlock) {
    test_support::FakeLogind logind;
    logind.start();
    acceptOnlyClientId(kDeviceClientId);
    const User user = signInAndPickAServer();
    runTask(vpn_->startVpn(user, *vpn_->selectedServer()));
    ASSERT_EQ(VpnViewState::connected, vpn_->state()) << vpn_->errorMessage().value_or("");
    ASSERT_TRUE(test_service::runLoopUntil([&] { return logind.ourSleepDelayLocks() == 1; }, 10s))
        << "the delay lock is held while awake";

    logind.prepareForSleep(true);
    EXPECT_TRUE(test_service::runLoopUntil([&] { return logind.ourSleepDelayLocks() == 0; }, 10s))
        << "the lock is let go at the suspend";
    const std::string net = "ip netns exec " + labValue("LAB_NET") + " ";
    run(net +
        "nft -f - <<'NFT'\ntable inet asleep {\n  chain in {\n"
        "    type filter hook prerouting priority -300;\n    udp dport 443 drop\n  }\n}\nNFT\n");
    logind.prepareForSleep(false);
    EXPECT_TRUE(test_service::runLoopUntil(
        [this] {
            return printedLineStarting(
                "Internet watchdog: VPN tunnel carries nothing after the resume");
        },
        60s))
        << "three tunnel tests in a row have failed";
    EXPECT_TRUE(waitForState(VpnViewState::reconnectRequired, 10s));
    EXPECT_NE(std::string::npos, run("nft list tables").find("inet vorn_vpn"))
        << "traffic stays blocked while the session is down";
    EXPECT_TRUE(test_service::runLoopUntil([&] { return logind.ourSleepDelayLocks() == 1; }, 10s))
        << "the lock is taken again after the resume";

    run(net + "nft delete table inet asleep");
    ASSERT_TRUE(waitForState(VpnViewState::connected, 60s))
        << "state " << static_cast<int>(vpn_->state()) << ": " << vpn_->errorMessage().value_or("");
    runTask(vpn_->stopVpn());
    EXPECT_EQ(VpnViewState::idle, vpn_->state());
}

TEST_F(FullFlow, ARejectedAccountEndsInAnErrorThatSaysSo) {
    acceptOnlyClientId("00000000-0000-4000-8000-000000000000");
    const User user = signInAndPickAServer();
    ASSERT_TRUE(vpn_->selectedServer().has_value());
    runTask(vpn_->startVpn(user, *vpn_->selectedServer()));
    EXPECT_EQ(VpnViewState::error, vpn_->state());
    EXPECT_EQ("The VPN account was rejected by the server.", vpn_->errorMessage().value_or(""));
    EXPECT_EQ(std::string::npos, run("ip -4 route show").find("vorn_vpn0"));
    EXPECT_EQ(std::string::npos, run("nft list tables").find("vorn_vpn"))
        << "a failed start of the user's own lifts the block";
}

}  // namespace
}  // namespace vorn
