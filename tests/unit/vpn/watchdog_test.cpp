// Tests the internet watchdog on a ManualClock: each tick's physical reading comes from a fake
// /sys/class/net tree and route-state file, each tunnel test from the scripted engine, and the
// tests follow the counts, the grace window, the end of a session and the automatic reconnects
// through the state and the console lines.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/providers/traffic_block_settings.h"
#include "tests/support/vpn_fixture.h"

namespace vpn_test {
namespace {

using vorn::VpnErrorCode;
using vorn::platform::ConnectionKind;

constexpr char kDown[] =
    "Internet watchdog: Linux physical interface eth0 operState=down carrier=0 up=false";

class WatchdogTest : public VpnProviderTest {
  protected:
    // Connects and lets the 20 s grace window pass; the tick at 21 s checks (all good). Ticks
    // then fall 2 s into every further 3 s step, which leaves a stop the time to finish.
    void connectPastGrace() {
        connect();
        clock.advance(22s);
        ASSERT_EQ(provider->state(), VpnViewState::connected);
    }

    // Both files are switched together because the answer depends on both: an operstate of "up"
    // with carrier "0" still counts as down.
    void physicalUp(bool up) { setInterface("eth0", up ? "up" : "down", up ? "1" : "0"); }

    // One tick with the physical network down (P), its adapter unplugged (U), the tunnel
    // failing (T) or everything good (G).
    void tick(char step) {
        physicalUp(step != 'P');
        if (step == 'U') {
            std::filesystem::remove_all(sysClassNet() / "eth0");
        }
        engine.script("checkLinuxTunnel", {success(step == 'G')});
        clock.advance(3s);
    }
};

// One row holds a string with one letter per tick and what must be true after the last of them.
// The final state also decides the expected stop calls, stored running flag and pending reconnect,
// so rows do not repeat those.
struct CountingCase {
    const char* ticks;
    VpnViewState state;
    // The text depends on the cause: a tunnel failure leaves a message and a physical loss leaves
    // none, although both set the code noInternet.
    std::optional<std::string> errorMessage;
    std::vector<std::string> printedLines;
    std::vector<std::string> notPrinted;
};

class WatchdogCounting : public WatchdogTest, public ::testing::WithParamInterface<CountingCase> {};

TEST_P(WatchdogCounting, EndsTheSessionOnlyAfterEnoughChecksInARow) {
    const CountingCase& c = GetParam();
    connectPastGrace();
    for (const char* step = c.ticks; *step != '\0'; ++step) {
        tick(*step);
    }
    EXPECT_EQ(provider->state(), c.state);
    EXPECT_EQ(provider->errorMessage(), c.errorMessage);
    for (const auto& line : c.printedLines) {
        EXPECT_TRUE(printedLine(line)) << line;
    }
    for (const auto& line : c.notPrinted) {
        EXPECT_FALSE(printedLine(line)) << line;
    }
    // Ending in reconnectRequired means the session has already been stopped, with exactly one
    // engine stop and a reconnect pending. In a row that stays connected, even one stop call would
    // show that a count had reached its limit too early.
    const bool ended = c.state == VpnViewState::reconnectRequired;
    EXPECT_EQ(provider->isConnected(), !ended);
    EXPECT_EQ(provider->autoReconnectPending(), ended);
    EXPECT_EQ(engine.callsOf("stop"), ended ? 1u : 0u);
    if (ended) {
        EXPECT_EQ(provider->errorCode(), VpnErrorCode::noInternet);
        EXPECT_FALSE(preferences.containsKey(VpnProvider::kVpnRunningKey));
        // The watchdog stopped the session itself and keeps running to reconnect.
        EXPECT_TRUE(provider->isWatchdogRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, WatchdogCounting,
    ::testing::Values(
        CountingCase{"PGPG",
                     VpnViewState::connected,
                     std::nullopt,
                     {"Internet watchdog: physical network loss 1/2", kDown},
                     {"Internet watchdog: physical network loss 2/2"}},
        CountingCase{"PP",
                     VpnViewState::reconnectRequired,
                     std::nullopt,
                     {"Internet watchdog: physical network loss 2/2",
                      "Internet watchdog: confirmed physical internet loss, stopping VPN"},
                     {}},
        CountingCase{"TTG",
                     VpnViewState::connected,
                     std::nullopt,
                     {"Internet watchdog: VPN tunnel internet failed 2/3",
                      "Internet watchdog: VPN internet recovered, resetting failures"},
                     {"Internet watchdog: VPN tunnel internet failed 3/3"}},
        // The recorded adapter is gone and nothing else carries a default route: a lost network,
        // not a tunnel that failed.
        CountingCase{"UU",
                     VpnViewState::reconnectRequired,
                     std::nullopt,
                     {"Internet watchdog: Linux physical interface eth0 is gone",
                      "Internet watchdog: physical network loss 2/2"},
                     {"Internet watchdog: VPN tunnel internet failed 1/3"}},
        CountingCase{"TTT",
                     VpnViewState::reconnectRequired,
                     "VPN tunnel lost internet",
                     {"Internet watchdog: VPN tunnel internet failed 3/3"},
                     {}},
        // A physical loss resets the tunnel count, and a working physical network the loss
        // count.
        CountingCase{"TTPTTPTP",
                     VpnViewState::connected,
                     std::nullopt,
                     {"Internet watchdog: VPN tunnel internet failed 2/3"},
                     {"Internet watchdog: VPN tunnel internet failed 3/3",
                      "Internet watchdog: physical network loss 2/2"}}));

// Ticks inside the window still run and print their grace line, but they test no tunnel and report
// no interface. They fall at 3, 6, 9, 12, 15 and 18 s, which gives the six lines.
TEST_F(WatchdogTest, LeavesAFreshTunnelAloneForTwentySeconds) {
    connect();
    physicalUp(false);
    clock.advance(18s);
    EXPECT_EQ(printedCount("Internet watchdog: inside VPN start grace window"), 6u);
    EXPECT_EQ(engine.callsOf("checkLinuxTunnel"), 1u);  // the start's own
    EXPECT_FALSE(printedLine(kDown));

    // The tick at 21 s is the first one past the window. It finds the network down, but the 18 s
    // spent down before it were not counted, so this is one loss out of two and the session stays
    // up.
    clock.advance(3s);
    EXPECT_TRUE(printedLine(kDown));
    EXPECT_EQ(provider->state(), VpnViewState::connected);
}

struct ReadingCase {
    const char* name;
    // nullopt: no route-state file; "->" makes it a symbolic link.
    std::optional<std::string> routeState;
    std::optional<std::string> operstate;
    std::optional<std::string> carrier;
    std::string ipOutput;
    bool ipFails;
    bool up;
    std::string line;
    // True when the default route has to be asked for, which happens if the recorded name is
    // absent or unusable. An accepted name, or a route-state file that cannot be taken, starts no
    // process.
    bool asksIp;
};

class PhysicalReadings : public VpnProviderTest,
                         public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(PhysicalReadings, AnswerDownOnlyForAnInterfaceFoundDown) {
    const ReadingCase& c = GetParam();
    // Clearing the path first gives the nullopt rows their missing file, and create_symlink()
    // would fail if something already stood there.
    std::filesystem::remove(routeStateFile());
    // The marker has to be tested before the general branch, which would otherwise write "->" into
    // the file as its text. An empty optional compares unequal to it and so reaches neither
    // branch.
    if (c.routeState == "->") {
        std::ofstream(folder.path() / "elsewhere") << "ipv4_iface=eth0\n";
        std::filesystem::create_symlink(folder.path() / "elsewhere", routeStateFile());
    } else if (c.routeState) {
        writeRouteState(*c.routeState);
    }
    setInterface("eth0", c.operstate, c.carrier);
    // wlan0 is down in every row, so the answer also shows which interface was read: where eth0 is
    // up and the default route names wlan0, only a reading of wlan0 gives false.
    setInterface("wlan0", "down", "0");
    processes->standardOutput = c.ipOutput;
    processes->fails = c.ipFails;

    Ended<bool> answer;
    start(provider->hasLinuxPhysicalNetworkUp(), &answer);
    // The clock is not moved here, so the reading has to finish without waiting for a timer.
    ASSERT_TRUE(answer.done);
    EXPECT_EQ(answer.value, c.up);
    ASSERT_FALSE(printed.empty());
    // Only the beginning is compared, because a row may leave out the rest of the line, such as
    // the error text after "check failed: ". The assertion before it is needed since back() on an
    // empty vector is undefined.
    EXPECT_EQ(printed.back().substr(0, c.line.size()), c.line);
    EXPECT_EQ(!processes->runs.empty(), c.asksIp);
    if (c.asksIp) {
        EXPECT_EQ(processes->runs[0],
                  (std::vector<std::string>{"ip", "-4", "route", "show", "default"}));
        EXPECT_EQ(processes->limits[0], 3s);
    }
}

constexpr char kRoute[] = "default via 192.0.2.1 dev wlan0 proto dhcp metric 600\n";

INSTANTIATE_TEST_SUITE_P(
    Readings, PhysicalReadings,
    ::testing::Values(
        ReadingCase{"recorded interface up", "stack=x\nipv4_iface= eth0 \n", "up", "1", "", false,
                    true,
                    "Internet watchdog: Linux physical interface eth0 operState=up carrier=1 "
                    "up=true",
                    false},
        ReadingCase{
            "UP without a carrier reading", "ipv4_iface=eth0\n", "UP", "", "", false, true,
            "Internet watchdog: Linux physical interface eth0 operState=up carrier= up=true",
            false},
        ReadingCase{"up without carrier", "ipv4_iface=eth0\n", "up", "0", "", false, false,
                    "Internet watchdog: Linux physical interface eth0 operState=up carrier=0 "
                    "up=false",
                    false},
        ReadingCase{"dormant", "ipv4_iface=eth0\n", "dormant", "1", "", false, false,
                    "Internet watchdog: Linux physical interface eth0 operState=dormant", false},
        ReadingCase{"empty recorded name asks the default route", "ipv4_iface=\n", "up", "1",
                    kRoute, false, false,
                    "Internet watchdog: Linux physical interface wlan0 operState=down", true},
        ReadingCase{"a recorded interface that is gone asks the default route", "ipv4_iface=eth9\n",
                    "up", "1", kRoute, false, false,
                    "Internet watchdog: Linux physical interface wlan0 operState=down", true},
        ReadingCase{"a recorded interface that is gone, the tunnel's the only default route",
                    "ipv4_iface=eth9\n", "up", "1", "default dev vorn_vpn0 scope link\n", false,
                    false,
                    "Internet watchdog: Linux physical interface eth9 operState= carrier= "
                    "up=false",
                    true},
        ReadingCase{"a recorded interface that is gone, an uplink's route under the tunnel's",
                    "ipv4_iface=eth9\n", "up", "1",
                    "default dev vorn_vpn0 scope link\ndefault via 192.0.2.1 dev eth0 metric 100\n",
                    false, true,
                    "Internet watchdog: Linux physical interface eth0 operState=up carrier=1 "
                    "up=true",
                    true},
        ReadingCase{"a recorded interface that is gone without a default route",
                    "ipv4_iface=eth9\n", "up", "1", "", false, false,
                    "Internet watchdog: Linux physical interface eth9 operState= carrier= "
                    "up=false",
                    true},
        ReadingCase{"a recorded name that leaves the folder is not taken", "ipv4_iface=..\n", "up",
                    "1", kRoute, false, false,
                    "Internet watchdog: Linux physical interface wlan0 operState=down", true},
        ReadingCase{"default route through the tunnel", std::nullopt, "up", "1",
                    "default dev vorn_vpn0 scope link\n", false, true,
                    "Internet watchdog: Linux physical interface was not resolved", true},
        ReadingCase{"no default route", std::nullopt, "up", "1", "", false, true,
                    "Internet watchdog: Linux physical interface was not resolved", true},
        ReadingCase{"ip missing", std::nullopt, "up", "1", "", true, true,
                    "Internet watchdog: Linux physical adapter check failed: ", true},
        ReadingCase{"route-state file planted as a link", "->", "down", "0", "", false, true,
                    "Internet watchdog: Linux physical adapter check failed: ", false}));

TEST_F(WatchdogTest, ReconnectsByItselfOnceRealInternetIsBack) {
    connectPastGrace();
    tick('P');
    tick('P');
    ASSERT_EQ(provider->state(), VpnViewState::reconnectRequired);

    clock.advance(3s);  // still down
    EXPECT_TRUE(printedLine("Internet watchdog: auto reconnect waiting for real internet"));
    EXPECT_EQ(engine.callsOf("start"), 1u);

    physicalUp(true);
    // The last tick('P') left a failing tunnel scripted, and a start runs a tunnel check of its
    // own, so the reconnect needs a good answer before it can succeed.
    engine.script("checkLinuxTunnel", {success(true)});
    clock.advance(3s);
    EXPECT_TRUE(printedLine("Internet watchdog: internet returned, auto reconnect attempt 1"));
    // The attempt is announced first and the start follows after a pause. This step covers that
    // pause, and the extra 100 ms let the start itself finish.
    clock.advance(3s + 100ms);
    // The first start came from connect(), the second from the watchdog. Success also clears the
    // pending flag and sets the attempt count back to 0, so a later loss begins with attempt 1
    // again.
    EXPECT_EQ(engine.callsOf("start"), 2u);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_FALSE(provider->autoReconnectPending());
    EXPECT_EQ(provider->autoReconnectAttempts(), 0);
    // A fresh run with a fresh grace window took over.
    EXPECT_EQ(provider->watchdogGraceUntil(), *provider->connectedAt() + 20s);
}

// A network change under a live session: once the route notices settle, the engine pins the
// server's route again and the tunnel is checked at once, inside the grace window too, the session
// shown as reconnecting until the check has answered.
TEST_F(WatchdogTest, NetworkChangePinsTheServerAgainAndChecksTheTunnelAtOnce) {
    connect();
    const std::size_t checksBefore = engine.callsOf("checkLinuxTunnel");
    engine.script("repin", {Hold{}});
    engine.script("checkLinuxTunnel", {success(true)});
    routeChanges->settled.emit();
    clock.advance(10ms);
    EXPECT_EQ(engine.callsOf("repin"), 1u);
    EXPECT_TRUE(provider->isReconnecting());
    ASSERT_EQ(engine.held().size(), 1u);
    engine.held().front()->RespondSuccess(embedder::EncodableValue(true));
    engine.held().pop_front();
    clock.advance(10ms);
    EXPECT_EQ(engine.callsOf("checkLinuxTunnel"), checksBefore + 1);
    EXPECT_FALSE(provider->isReconnecting());
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_TRUE(printedLine("Internet watchdog: VPN tunnel works after the network change"));
}

// After a network change or a resume one failed check is no verdict: the tunnel is tested again
// every second, and the session ends only by the periodic checks' rule (three failed tunnel tests
// or two physical losses in a row), with the block kept for a reconnect through it. A network
// that comes back meanwhile keeps the session.
struct AfterChangeCase {
    const char* name;
    bool resume;
    std::vector<channel_test::Reply> tunnel;
    bool physicalDown;
    VpnViewState state;
    std::optional<std::string> errorMessage;
    std::size_t tunnelTests;
    const char* line;
};

class AfterChange : public WatchdogTest, public ::testing::WithParamInterface<AfterChangeCase> {};

TEST_P(AfterChange, OneFailedCheckIsNoVerdict) {
    const AfterChangeCase& c = GetParam();
    connect();
    if (c.resume) {
        sleep->goingToSleep.emit();
    }
    const std::size_t testsBefore = engine.callsOf("checkLinuxTunnel");
    engine.script("repin", {success(true)});
    engine.script("checkLinuxTunnel", c.tunnel);
    physicalUp(!c.physicalDown);
    if (c.resume) {
        sleep->resumed.emit();
    } else {
        routeChanges->settled.emit();
    }
    clock.advance(10ms);
    EXPECT_EQ(engine.callsOf("checkLinuxTunnel"), testsBefore + (c.physicalDown ? 0 : 1))
        << "checked at once";
    EXPECT_EQ(provider->state(), VpnViewState::connected) << "one check decides nothing";
    EXPECT_EQ(provider->isReconnecting(), !c.resume);

    clock.advance(3s);
    EXPECT_EQ(provider->state(), c.state);
    EXPECT_EQ(provider->errorMessage(), c.errorMessage);
    EXPECT_EQ(engine.callsOf("checkLinuxTunnel") - testsBefore, c.tunnelTests);
    EXPECT_FALSE(provider->isReconnecting());
    EXPECT_TRUE(printedLine(c.line)) << c.line;
    const bool ended = c.state == VpnViewState::reconnectRequired;
    EXPECT_EQ(provider->autoReconnectPending(), ended);
    EXPECT_EQ(engine.callsOf("stop"), ended ? 1u : 0u);
    if (ended) {
        EXPECT_EQ(stopsKeepBlocking().back(), true) << "the block stays for the reconnect";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, AfterChange,
    ::testing::Values(
        AfterChangeCase{"network change, dead tunnel",
                        false,
                        {success(false)},
                        false,
                        VpnViewState::reconnectRequired,
                        "VPN tunnel lost internet",
                        3,
                        "Internet watchdog: VPN tunnel carries nothing after the network change"},
        AfterChangeCase{"network change, tunnel back at the second test",
                        false,
                        {success(false), success(true)},
                        false,
                        VpnViewState::connected,
                        std::nullopt,
                        2,
                        "Internet watchdog: VPN tunnel works after the network change"},
        AfterChangeCase{"resume, tunnel works",
                        true,
                        {success(true)},
                        false,
                        VpnViewState::connected,
                        std::nullopt,
                        1,
                        "Internet watchdog: VPN tunnel works after the resume"},
        AfterChangeCase{"resume, Wi-Fi back at the third test",
                        true,
                        {success(false), success(false), success(true)},
                        false,
                        VpnViewState::connected,
                        std::nullopt,
                        3,
                        "Internet watchdog: VPN internet recovered, resetting failures"},
        AfterChangeCase{"resume, dead tunnel",
                        true,
                        {success(false)},
                        false,
                        VpnViewState::reconnectRequired,
                        "VPN tunnel lost internet",
                        3,
                        "Internet watchdog: VPN tunnel carries nothing after the resume"},
        AfterChangeCase{"resume, adapter down",
                        true,
                        {success(true)},
                        true,
                        VpnViewState::reconnectRequired,
                        std::nullopt,
                        0,
                        "Internet watchdog: confirmed physical internet loss, stopping VPN"}),
    [](const ::testing::TestParamInfo<AfterChangeCase>& param) {
        std::string name;
        for (const char* c = param.param.name; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST_F(WatchdogTest, ANetworkChangeWithNoSessionDoesNothing) {
    routeChanges->settled.emit();
    clock.advance(10ms);
    EXPECT_EQ(engine.callsOf("repin"), 0u);
}

// With the session ended and the block kept, the route change that brings a default route back
// (the link's return) starts the reconnect at once, not at the next tick.
TEST_F(WatchdogTest, ARouteChangeStartsAPendingReconnectAtOnce) {
    connectPastGrace();
    tick('P');
    tick('P');
    ASSERT_EQ(provider->state(), VpnViewState::reconnectRequired);
    ASSERT_TRUE(provider->trafficBlocked());
    physicalUp(true);
    engine.script("checkLinuxTunnel", {success(true)});
    tcp->answers.erase("198.51.100.7");
    clock.advance(3s);
    ASSERT_TRUE(printedLine("Internet watchdog: auto reconnect waiting for real internet"));

    tcp->answers["198.51.100.7"] = 5ms;
    routeChanges->settled.emit();
    clock.advance(100ms);
    EXPECT_TRUE(printedLine("Internet watchdog: internet returned, auto reconnect attempt 1"));
    clock.advance(3s + 100ms);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_EQ(engine.callsOf("start"), 2u);
}

// The inputs are the connection kinds, the two failures and the resolved addresses; looksUp says
// whether the check gets as far as asking the resolver.
struct ReachabilityCase {
    const char* name;
    vorn::platform::ConnectionKinds kinds;
    bool monitorFails;
    bool lookupFails;
    std::vector<std::string> addresses;
    bool online;
    bool looksUp;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the type. Without it a failing row would be shown as raw bytes instead of its name.
void PrintTo(const ReachabilityCase& c, std::ostream* os) {
    *os << c.name;
}

class RealInternet : public VpnProviderTest,
                     public ::testing::WithParamInterface<ReachabilityCase> {};

TEST_P(RealInternet, NeedsAConnectionAndAProbeHostThatResolves) {
    const ReachabilityCase& c = GetParam();
    network->kinds = c.kinds;
    network->monitorFails = c.monitorFails;
    network->lookupFails = c.lookupFails;
    network->addresses = c.addresses;
    Ended<bool> answer;
    start(provider->hasRealInternet(), &answer);
    ASSERT_TRUE(answer.done);
    EXPECT_EQ(answer.value, c.online);
    if (c.looksUp) {
        // Exactly one lookup with a limit of 3 s is expected, even where it fails; a retry would
        // add a second entry to both lists.
        EXPECT_EQ(network->lookedUp, std::vector<std::string>{"probe.example"});
        EXPECT_EQ(network->limits, std::vector<std::chrono::milliseconds>{3s});
    } else {
        EXPECT_TRUE(network->lookedUp.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readings, RealInternet,
    ::testing::Values(
        ReachabilityCase{
            "resolves", {ConnectionKind::ethernet}, false, false, {"192.0.2.1"}, true, true},
        ReachabilityCase{"link up, lookup fails",
                         {ConnectionKind::wifi},
                         false,
                         true,
                         {"192.0.2.1"},
                         false,
                         true},
        ReachabilityCase{
            "link up, no address", {ConnectionKind::ethernet}, false, false, {}, false, true},
        ReachabilityCase{"link up, first address empty",
                         {ConnectionKind::ethernet},
                         false,
                         false,
                         {"", "192.0.2.1"},
                         false,
                         true},
        ReachabilityCase{"a kind beside none",
                         {ConnectionKind::ethernet, ConnectionKind::none},
                         false,
                         false,
                         {"192.0.2.1"},
                         false,
                         false},
        ReachabilityCase{"monitor fails",
                         {ConnectionKind::ethernet},
                         true,
                         false,
                         {"192.0.2.1"},
                         false,
                         false}));

// The resolution half of the reconnect check without the block ("Block traffic when the VPN
// drops" off): with the cable back, the watchdog still waits until the probe host resolves,
// before the attempt and again after its pause.
TEST_F(WatchdogTest, AReconnectWaitsUntilNamesResolveAgain) {
    preferences.setBool(vorn::kBlockTrafficSetting.key, false);
    connectPastGrace();
    tick('P');
    tick('P');
    ASSERT_EQ(provider->state(), VpnViewState::reconnectRequired);
    EXPECT_FALSE(provider->trafficBlocked());
    physicalUp(true);
    engine.script("checkLinuxTunnel", {success(true)});

    network->lookupFails = true;
    network->lookedUp.clear();
    clock.advance(9s);
    EXPECT_EQ(printedCount("Internet watchdog: auto reconnect waiting for real internet"), 3u);
    EXPECT_EQ(network->lookedUp.size(), 3u) << "each tick asked for the probe host";
    EXPECT_EQ(provider->autoReconnectAttempts(), 0) << "no attempt is used up meanwhile";
    EXPECT_EQ(engine.callsOf("start"), 1u);
    EXPECT_EQ(provider->state(), VpnViewState::reconnectRequired);

    // Names resolve, then fail again during the pause before the attempt: the attempt is used
    // up and nothing is started.
    network->lookupFails = false;
    clock.advance(3s);
    ASSERT_TRUE(printedLine("Internet watchdog: internet returned, auto reconnect attempt 1"));
    network->lookupFails = true;
    clock.advance(3s);
    EXPECT_EQ(engine.callsOf("start"), 1u);
    EXPECT_EQ(provider->autoReconnectAttempts(), 1);
    EXPECT_TRUE(provider->autoReconnectPending());

    network->lookupFails = false;
    clock.advance(6s + 100ms);
    EXPECT_TRUE(printedLine("Internet watchdog: internet returned, auto reconnect attempt 2"));
    EXPECT_EQ(engine.callsOf("start"), 2u);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_FALSE(provider->autoReconnectPending());
}

// While connected, the tunnel test judges the session: a resolver that fails meanwhile is not
// asked and ends nothing.
TEST_F(WatchdogTest, WhileConnectedNameResolutionIsNotWhatEndsASession) {
    connectPastGrace();
    network->lookupFails = true;
    // Clearing the list makes the check for an empty one cover just the three ticks made while
    // connected.
    network->lookedUp.clear();
    tick('G');
    tick('G');
    tick('G');
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_TRUE(network->lookedUp.empty());
    EXPECT_EQ(engine.callsOf("stop"), 0u);
}

// While the tunnel is down the block stays: the watchdog's stop keeps it, and its reconnect
// checks the way to the VPN server (the one destination the block lets through) with a TCP
// connect, since the probe host's name cannot resolve through the block.
TEST_F(WatchdogTest, TheWatchdogsStopKeepsTheBlockAndTheReconnectGoesThroughIt) {
    connectPastGrace();
    tick('P');
    tick('P');
    ASSERT_EQ(provider->state(), VpnViewState::reconnectRequired);
    EXPECT_EQ(stopsKeepBlocking(), std::vector<bool>{true});
    EXPECT_TRUE(provider->trafficBlocked());

    physicalUp(true);
    engine.script("checkLinuxTunnel", {success(true)});
    network->lookupFails = true;
    network->lookedUp.clear();
    tcp->attempts.clear();
    tcp->answers.erase("198.51.100.7");
    clock.advance(9s);
    EXPECT_EQ(printedCount("Internet watchdog: auto reconnect waiting for real internet"), 3u);
    EXPECT_EQ(engine.callsOf("start"), 1u);
    ASSERT_EQ(tcp->attempts.size(), 3u);

    tcp->answers["198.51.100.7"] = 5ms;
    clock.advance(3s + 3s + 200ms);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_EQ(engine.callsOf("start"), 2u);
    EXPECT_FALSE(provider->trafficBlocked());
    EXPECT_TRUE(network->lookedUp.empty()) << "no probe host lookup through the block";
    for (const auto& attempt : tcp->attempts) {
        EXPECT_EQ(attempt.host, "198.51.100.7");
        EXPECT_EQ(attempt.port, 443);
        EXPECT_EQ(attempt.limit, 3s);
    }
    // Before the attempt, after its pause, and the start's own check.
    EXPECT_EQ(tcp->attempts.size(), 3u + 3u);
}

// A server named by its host name: names do not resolve through the block, so the reconnect's
// check connects to the address the name had when the session started.
TEST_F(WatchdogTest, ThroughTheBlockANamedServerIsReachedAtTheAddressItHadBefore) {
    network->addresses = {"198.51.100.9"};
    tcp->answers["198.51.100.9"] = 5ms;
    connect(server(1, "vpn.example"));
    clock.advance(22s);
    tick('P');
    tick('P');
    ASSERT_TRUE(provider->trafficBlocked());

    physicalUp(true);
    engine.script("checkLinuxTunnel", {success(true)});
    network->lookupFails = true;
    tcp->attempts.clear();
    clock.advance(3s + 3s + 200ms);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    ASSERT_FALSE(tcp->attempts.empty());
    for (const auto& attempt : tcp->attempts) {
        EXPECT_EQ(attempt.host, "198.51.100.9");
    }
}

// Five failed reconnects leave the block in place (every stop keeps it) and the page reads so;
// the user's own stop, with no session running, is what lifts it.
TEST_F(WatchdogTest, GivesUpAfterFiveFailedReconnectsAndTheUsersStopLiftsTheBlock) {
    connectPastGrace();
    tick('P');
    tick('P');
    physicalUp(true);
    engine.script("start", {error("START_FAILED")});
    clock.advance(60s);

    EXPECT_EQ(engine.callsOf("start"), 1u + 5u);
    EXPECT_TRUE(printedLine("Internet watchdog: internet returned, auto reconnect attempt 5"));
    EXPECT_FALSE(printedLine("Internet watchdog: internet returned, auto reconnect attempt 6"));
    EXPECT_EQ(provider->state(), VpnViewState::reconnectRequired);
    EXPECT_EQ(provider->errorCode(), VpnErrorCode::autoReconnectFailed);
    EXPECT_FALSE(provider->autoReconnectPending());
    EXPECT_EQ(stopsKeepBlocking(), std::vector<bool>(1u + 5u, true));
    EXPECT_TRUE(provider->trafficBlocked());

    clock.advance(30s);
    EXPECT_EQ(engine.callsOf("start"), 6u);
    EXPECT_TRUE(provider->trafficBlocked());

    Ended<void> stopped;
    start(provider->stopVpn(), &stopped);
    clock.advance(300ms);
    ASSERT_TRUE(stopped.done);
    EXPECT_FALSE(stopped.error);
    EXPECT_EQ(stopsKeepBlocking().back(), false);
    EXPECT_FALSE(provider->trafficBlocked());
    EXPECT_EQ(provider->state(), VpnViewState::idle);
}

TEST_F(WatchdogTest, NeverReconnectsWithoutASelectedServer) {
    connectPastGrace();
    tick('P');
    tick('P');
    ASSERT_TRUE(provider->autoReconnectPending());
    // The service lists no server and none is stored: the selection becomes empty.
    http->answer("GET /api/vpn/servers", 200, "[]");
    Ended<void> loaded;
    start(provider->loadServer(), &loaded);
    ASSERT_FALSE(provider->selectedServer());

    physicalUp(true);
    // These 30 s hold ten ticks with working internet. Without a server none of them announces an
    // attempt, yet the reconnect stays pending instead of being given up.
    clock.advance(30s);
    EXPECT_EQ(engine.callsOf("start"), 1u);
    EXPECT_FALSE(printedLine("Internet watchdog: internet returned, auto reconnect attempt 1"));
    EXPECT_TRUE(provider->autoReconnectPending());
}

TEST_F(WatchdogTest, AConnectivityChangeBringsTheNextCheck700msLater) {
    connectPastGrace();  // the next tick is 2 s away
    physicalUp(false);
    monitor->changed.emit({ConnectionKind::none});
    EXPECT_TRUE(printedLine("Internet watchdog: connectivity changed: [none]"));
    // The regular tick is still 2 s away, so a loss counted at exactly 700 ms can come only from
    // the check that the change brought forward. The two steps pin the delay to the millisecond.
    clock.advance(699ms);
    EXPECT_FALSE(printedLine("Internet watchdog: physical network loss 1/2"));
    clock.advance(1ms);
    EXPECT_TRUE(printedLine("Internet watchdog: physical network loss 1/2"));
}

TEST_F(WatchdogTest, AUserStopEndsTheRunAndItsReconnectBookkeeping) {
    connectPastGrace();
    tick('P');
    tick('P');
    ASSERT_TRUE(provider->autoReconnectPending());
    Ended<void> stopped;
    // The session is already down at this point, but a stop by the user must still cancel the
    // pending reconnect. Otherwise the internet returning below would start a connection the user
    // had ended.
    start(provider->stopVpn(), &stopped);
    clock.advance(300ms);
    EXPECT_FALSE(provider->isWatchdogRunning());
    EXPECT_FALSE(provider->autoReconnectPending());

    physicalUp(true);
    clock.advance(30s);
    EXPECT_EQ(engine.callsOf("start"), 1u);
}

}  // namespace
}  // namespace vpn_test
