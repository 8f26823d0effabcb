// Tests the session controller's start, stop, status following, clock, session record and
// restore against a scripted engine behind the real messenger and codec. Time is a ManualClock,
// so the 25 running checks, the channel's limits and the 4-second rule run at once and in order;
// the service is a fake HTTP client answering the server list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/errors.h"
#include "app/core/settings.h"
#include "app/core/url_policy.h"
#include "app/exceptions/vpn_channel_exception.h"
#include "app/model/json.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/vpn_provider.h"
#include "app/services/device_identity_service.h"
#include "tests/support/vpn_fixture.h"

namespace vpn_test {
namespace {

using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;
using vorn::VpnErrorCode;

// Rounds down to whole milliseconds, the unit of the stored start time, because the clock's own
// type can be finer. 1.0009 s after the epoch becomes 1000, so an expected value built here can be
// compared with the stored integer directly.
std::int64_t epochMs(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

// Adds two views of the controller to the fixture: the states its listener saw, and what is left
// of the session record in the preferences.
class SessionTest : public VpnProviderTest {
  protected:
    SessionTest() {
        // The listener runs on notifications, not just on changes, so `states` can hold the same
        // state several times in a row. It belongs to the controller the fixture built first; a
        // test that replaces `provider` gets nothing from the new one in `states`.
        listening = provider->addListener([this] { states.push_back(provider->state()); });
    }

    // The address is encoded before it is stored, so a test has to decode it to compare it.
    // Reading the key directly gives the encoded text.
    std::string storedIp() {
        return vorn::SecurityKey().decodeNullable(preferences.getString(VpnProvider::kVpnIpKey));
    }

    // True as soon as one of the four keys is left. A false result therefore proves the whole
    // record is gone, while a true one proves no more than that some part of it exists.
    bool hasSessionRecord() {
        return preferences.containsKey(VpnProvider::kVpnRunningKey) ||
               preferences.containsKey(VpnProvider::kVpnStartTimeKey) ||
               preferences.containsKey(VpnProvider::kVpnServerIdKey) ||
               preferences.containsKey(VpnProvider::kVpnIpKey);
    }

    // Declared before the subscription, so it is destroyed after it: members go in reverse order,
    // and the listener writes into this vector.
    std::vector<VpnViewState> states;
    vorn::core::Subscription listening;
};

TEST_F(SessionTest, StartConnectsThroughPreparingAndConnectingAndSavesTheSession) {
    const VpnServer target = server(5, "198.51.100.5");
    // Taken before the start, because `connect` moves the clock. The stored start time is expected
    // 100 ms later, so the session counts from a point inside the start and not from the request.
    const auto startedAt = clock.wallNow();
    engine.script("getTunnelAddress", {success(" 203.0.113.9\n")});
    connect(target);

    // Folds runs of equal states into one, so that preparing, preparing, connecting, connected
    // counts as three steps. The test fixes the order of the states, not how often the controller
    // notifies.
    std::vector<VpnViewState> seen;
    for (VpnViewState s : states) {
        if (seen.empty() || seen.back() != s) {
            seen.push_back(s);
        }
    }
    EXPECT_EQ(seen, (std::vector{VpnViewState::preparing, VpnViewState::connecting,
                                 VpnViewState::connected}));
    // The exact count matters as much as the order: one running check is enough when the engine
    // says yes at once, and the address is asked for after the tunnel check has passed.
    ASSERT_EQ(engine.calls().size(), 4u);
    EXPECT_EQ(engine.calls()[0].method, "start");
    EXPECT_EQ(engine.calls()[0].arguments,
              EncodableValue(EncodableMap{
                  {"config_data", VpnProvider::buildLinuxXrayConfig(target, kClientId)},
                  {"apps_filter_mode", "allow"},
                  {"selected_apps", EncodableList{}},
                  {"block_traffic", true},
                  {"allow_local_network", true},
                  {"api_host", vorn::core::urlHost(vorn::core::appSettings().apiBaseUrl)}}));
    EXPECT_EQ(engine.calls()[1].method, "isRunning");
    EXPECT_EQ(engine.calls()[2].method, "checkLinuxTunnel");
    // What the tunnel check saw, for the main page's details.
    EXPECT_EQ(engine.calls()[3].method, "getTunnelAddress");
    EXPECT_EQ(provider->publicAddress(), "203.0.113.9");

    EXPECT_TRUE(provider->isConnected());
    EXPECT_FALSE(provider->isStarting());
    EXPECT_EQ(provider->connectionTime(), "00:00");
    EXPECT_EQ(provider->vpnIp(), "198.51.100.5");
    EXPECT_TRUE(provider->isWatchdogRunning());
    // The grace period is measured from where the clock stands once `connect` has returned, unlike
    // the start time above, which is measured from before it.
    EXPECT_EQ(provider->watchdogGraceUntil(), clock.wallNow() + 20s);
    EXPECT_EQ(preferences.getBool(VpnProvider::kVpnRunningKey), true);
    EXPECT_EQ(preferences.getInt(VpnProvider::kVpnStartTimeKey), epochMs(startedAt + 100ms));
    EXPECT_EQ(preferences.getInt(VpnProvider::kVpnServerIdKey), 5);
    EXPECT_EQ(storedIp(), "198.51.100.5");
    // Together with the line above, this shows that the address can be read back and yet does not
    // lie in the preferences as plain text.
    EXPECT_NE(preferences.getString(VpnProvider::kVpnIpKey), "198.51.100.5");

    const std::vector<std::string> trace = {"startVpn fired",
                                            "========== VPN START ==========",
                                            "Platform: linux",
                                            "V2RayChannel.startVpnMethod completed successfully",
                                            "Checking whether native VPN is really running...",
                                            "Native VPN running result: true"};
    // Compares the first six lines and leaves the rest open, so output added later in a start does
    // not break the test.
    EXPECT_EQ(std::vector(printed.begin(), printed.begin() + 6), trace);
}

// Goes through three guards in one session, in an order that lets each build on the last: busy
// stopping, a start under way, already running. Each refused start must end at once, without the
// clock moving, and leave state and server as they were.
TEST_F(SessionTest, RefusedStartsPrintTheirGuardAndChangeNothing) {
    // Busy: a stop that nobody answers yet, started while not connected.
    engine.script("stop", {Hold{}});
    Ended<void> stopping;
    start(provider->stopVpn(), &stopping);
    ASSERT_EQ(provider->state(), VpnViewState::disconnecting);
    Ended<void> busy;
    start(provider->startVpn(std::nullopt, server(2, "198.51.100.8")), &busy);
    EXPECT_TRUE(busy.done);
    EXPECT_TRUE(
        printedLine("startVpn ignored: provider is busy with state "
                    "VpnViewState.disconnecting"));
    EXPECT_EQ(provider->state(), VpnViewState::disconnecting);
    // Nothing was selected before, so an empty selection shows that the guard acts before the
    // requested server is taken over.
    EXPECT_FALSE(provider->selectedServer());
    engine.held().front()->RespondSuccess({});
    // The answered reply has to leave the list, because the next step takes `front()` again and
    // must find the held start there, not this stop.
    engine.held().clear();
    clock.advance(1s);
    ASSERT_EQ(provider->state(), VpnViewState::idle);

    // A start in progress: "start" is held.
    engine.script("start", {Hold{}});
    Ended<void> first;
    start(provider->startVpn(std::nullopt, server(1, "198.51.100.7")), &first);
    // A start waits a little before it calls the engine. These 100 ms take it to the held "start"
    // call, where it stays in connecting until the reply is given.
    clock.advance(100ms);
    ASSERT_EQ(provider->state(), VpnViewState::connecting);
    Ended<void> second;
    start(provider->startVpn(std::nullopt, server(2, "198.51.100.8")), &second);
    EXPECT_TRUE(second.done);
    EXPECT_TRUE(printedLine("startVpn ignored: another start is already in progress"));
    EXPECT_EQ(provider->selectedServer()->id, 1);
    engine.held().front()->RespondSuccess({});
    engine.held().clear();
    clock.advance(1s);
    ASSERT_EQ(provider->state(), VpnViewState::connected);

    // Running already.
    Ended<void> third;
    start(provider->startVpn(std::nullopt, server(2, "198.51.100.8")), &third);
    EXPECT_TRUE(third.done);
    EXPECT_TRUE(printedLine("startVpn ignored: VPN is already running"));

    // Of four requests to start, one reached the engine. The server is still the one that request
    // named, not the server 2 of the three refused ones.
    EXPECT_EQ(engine.callsOf("start"), 1u);
    EXPECT_EQ(provider->selectedServer()->id, 1);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
}

// One combination of stored switches and what the engine must be told. An empty optional means the
// key is not written at all, which is a different case from a stored false.
struct BlockChoiceCase {
    const char* name;
    std::optional<bool> storedBlock;
    std::optional<bool> storedLocalNetwork;
    bool blockTraffic;
    bool allowLocalNetwork;
};

// GoogleTest finds this by its name and uses it to print the parameter, so a failing case shows
// its name instead of the bytes of the struct.
void PrintTo(const BlockChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class StartBlockChoices : public SessionTest,
                          public ::testing::WithParamInterface<BlockChoiceCase> {
  protected:
    // The settings are shared by the whole process. Restoring them in the destructor also works
    // when a fatal assertion leaves the test early, so the changed address does not reach later
    // tests.
    ~StartBlockChoices() override { vorn::core::setAppSettings(savedSettings); }
    vorn::core::Settings savedSettings = vorn::core::appSettings();
};

// The start tells the engine what the two switches of the settings say, and which host the
// service lives on, so that the block lets the app reach it.
TEST_P(StartBlockChoices, TheStartCarriesTheStoredSwitchesAndTheServiceHost) {
    const BlockChoiceCase& c = GetParam();
    vorn::core::Settings settings = savedSettings;
    // The port and the path are there to be dropped: the engine must be given the bare host
    // "api.vorn.example". The settings are replaced before `connect`, since the start is what
    // passes the host on.
    settings.apiBaseUrl = "https://api.vorn.example:8443/v1";
    vorn::core::setAppSettings(settings);
    if (c.storedBlock) {
        preferences.setBool(vorn::kBlockTrafficSetting.key, *c.storedBlock);
    }
    if (c.storedLocalNetwork) {
        preferences.setBool(vorn::kAllowLocalNetworkSetting.key, *c.storedLocalNetwork);
    }
    connect();

    const auto* arguments = engine.calls()[0].arguments.get_if<EncodableMap>();
    ASSERT_NE(arguments, nullptr);
    // A missing key gives an empty value, so the comparison fails with a readable message instead
    // of dereferencing a null pointer.
    const auto sent = [arguments](const char* key) {
        const EncodableValue* value = arguments->find(key);
        return value != nullptr ? *value : EncodableValue();
    };
    EXPECT_EQ(sent("block_traffic"), EncodableValue(c.blockTraffic));
    EXPECT_EQ(sent("allow_local_network"), EncodableValue(c.allowLocalNetwork));
    EXPECT_EQ(sent("api_host"), EncodableValue("api.vorn.example"));
}

// Both switches count as on when nothing is stored. The two middle cases store one switch each,
// which shows that it changes its own argument and leaves the other at true.
INSTANTIATE_TEST_SUITE_P(
    Choices, StartBlockChoices,
    ::testing::Values(BlockChoiceCase{"nothing stored", std::nullopt, std::nullopt, true, true},
                      BlockChoiceCase{"block off", false, std::nullopt, false, true},
                      BlockChoiceCase{"local network off", std::nullopt, false, true, false},
                      BlockChoiceCase{"both off", false, false, false, false}));

TEST_F(SessionTest, WithoutInternetTheStartEndsInReconnectRequiredAndSendsNothing) {
    // An earlier error text stays.
    engine.script("start", {error("START_FAILED")});
    // Leaves an error text behind for the later check. The refused start must set its own error
    // code without touching that text, so code and message then come from different starts.
    failedStart();
    engine.script("start", {success({})});
    // Counted after the failed start, whose own engine calls would otherwise look like calls of
    // the start without internet.
    const auto callsBefore = engine.calls().size();
    network->kinds = {vorn::platform::ConnectionKind::none};

    Ended<void> ended;
    start(provider->startVpn(std::nullopt, server(1, "198.51.100.7")), &ended);
    // The clock has not moved since the request, so the missing connection is noticed before the
    // start waits for anything.
    ASSERT_TRUE(ended.done);
    EXPECT_EQ(provider->state(), VpnViewState::reconnectRequired);
    EXPECT_EQ(provider->errorCode(), VpnErrorCode::noInternet);
    EXPECT_EQ(provider->errorMessage(), "The VPN could not be started. Please try again.");
    EXPECT_EQ(engine.calls().size(), callsBefore);
}

// One way for a start to fail: what the engine answers to each method, whether a client id is
// stored, and the text and code the user must end up with. A row fills in answers for methods its
// start never gets to as well, so that the failing step is the one that differs.
struct FailureCase {
    const char* name;
    std::vector<channel_test::Reply> start;
    std::vector<channel_test::Reply> isRunning;
    std::vector<channel_test::Reply> tunnel;
    std::vector<channel_test::Reply> lastError;
    std::vector<channel_test::Reply> stop;
    bool storedClientId;
    std::string message;
    std::optional<VpnErrorCode> code;
};

class StartFailures : public SessionTest, public ::testing::WithParamInterface<FailureCase> {};

// Whatever step fails, the outcome must be the same apart from text and code: no session, no
// watchdog, no record and exactly one stop sent to the engine. That holds for the row without a
// client id too, and for the row where the stop itself fails.
TEST_P(StartFailures, EndInErrorWithTheirTextAndTellTheEngineToStop) {
    const FailureCase& c = GetParam();
    engine.script("start", c.start);
    engine.script("isRunning", c.isRunning);
    engine.script("checkLinuxTunnel", c.tunnel);
    engine.script("getXrayLastError", c.lastError);
    engine.script("stop", c.stop);
    if (!c.storedClientId) {
        preferences.remove(VpnProvider::kDeviceClientIdKey);
    }
    failedStart();

    EXPECT_EQ(provider->state(), VpnViewState::error);
    EXPECT_EQ(provider->errorMessage(), c.message);
    EXPECT_EQ(provider->errorCode(), c.code);
    EXPECT_FALSE(provider->isConnected());
    EXPECT_FALSE(provider->connectedAt());
    EXPECT_EQ(provider->connectionTime(), "00:00");
    EXPECT_FALSE(provider->isStarting());
    EXPECT_FALSE(provider->isWatchdogRunning());
    EXPECT_EQ(engine.callsOf("stop"), 1u);
    EXPECT_FALSE(preferences.containsKey(VpnProvider::kVpnRunningKey));
    // The user's own start failed: the engine lifts its block and the user has the network back.
    EXPECT_EQ(stopsKeepBlocking(), std::vector<bool>{false});
    EXPECT_FALSE(provider->trafficBlocked());
}

// The telling phrase stands at the very end of a chain of nested errors, so the row passes only if
// the phrase is searched for inside the whole text.
const char kXrayRefused[] =
    "app/proxyman/outbound: failed to process outbound traffic > proxy/vless/outbound: failed to "
    "find an available destination > dial tcp 198.51.100.7:443: connect: connection refused";

// The first four rows fail before the engine has accepted the start and carry the code `unknown`.
// In the last four the engine accepted it but did not come up or had no working tunnel, and no
// code is set. When start and stop both fail, the text is the start's: the permission message, not
// the one about stopping.
INSTANTIATE_TEST_SUITE_P(
    Texts, StartFailures,
    ::testing::Values(
        FailureCase{"no client id",
                    {success({})},
                    {success(true)},
                    {success(true)},
                    {success("")},
                    {success({})},
                    false,
                    "The VPN account is not ready. Please try again.",
                    VpnErrorCode::unknown},
        FailureCase{"start refused",
                    {error("START_FAILED", "xray exited")},
                    {success(true)},
                    {success(true)},
                    {success("")},
                    {success({})},
                    true,
                    "The VPN could not be started. Please try again.",
                    VpnErrorCode::unknown},
        FailureCase{"start never answered",
                    {Hold{}},
                    {success(true)},
                    {success(true)},
                    {success("")},
                    {success({})},
                    true,
                    "The VPN operation took too long. Please try again.",
                    VpnErrorCode::unknown},
        FailureCase{"start and cleanup stop both fail",
                    {error("PERMISSION_DENIED")},
                    {success(true)},
                    {success(true)},
                    {success("")},
                    {error("STOP_FAILED")},
                    true,
                    "The application does not have permission to control the VPN.",
                    VpnErrorCode::unknown},
        FailureCase{"engine never running",
                    {success({})},
                    {success(false)},
                    {success(true)},
                    {success("")},
                    {success({})},
                    true,
                    "The VPN could not connect in time. Please try again.",
                    std::nullopt},
        FailureCase{"tunnel check failed, Reality verification",
                    {success({})},
                    {success(true)},
                    {success(false)},
                    {success("  REALITY: processed invalid connection: VERIFICATION failed ")},
                    {success({})},
                    true,
                    "The VPN server security verification failed.",
                    std::nullopt},
        FailureCase{"tunnel check failed, no Xray error",
                    {success({})},
                    {success(true)},
                    {success(false)},
                    {success("")},
                    {success({})},
                    true,
                    "There was a problem connecting to the selected server.",
                    std::nullopt},
        FailureCase{"tunnel check failed, refused",
                    {success({})},
                    {success(true)},
                    {success(false)},
                    {success(kXrayRefused)},
                    {success({})},
                    true,
                    "The VPN server refused the connection.",
                    std::nullopt}));

// The first start fails twice over, in the start and in its cleanup, and each failure must have a
// log line under its own operation name. The second start fails at the tunnel check, which is what
// makes the controller fetch Xray's last error.
TEST_F(SessionTest, FailureLinesNameTheOperationAndKeepTheClientIdOut) {
    engine.script("start", {error("PERMISSION_DENIED")});
    engine.script("stop", {error("STOP_FAILED")});
    failedStart();
    EXPECT_TRUE(log.contains("VpnProvider.startVpn failed: "));
    EXPECT_TRUE(log.contains("VpnProvider.startVpn.cleanup failed: "));
    EXPECT_TRUE(printedLine("V2RayChannel.startVpnMethod FAILED"));

    // Xray's tail quoting the configuration it was given.
    engine.script("start", {success({})});
    engine.script("stop", {success({})});
    engine.script("checkLinuxTunnel", {success(false)});
    // The client id sits in the middle of the engine's text. The logged line must show **** in its
    // place, while "invalid user" must still be recognised for the message to the user.
    engine.script("getXrayLastError",
                  {success(std::string("rejected: invalid user ") + kClientId + " on inbound")});
    failedStart();
    EXPECT_EQ(provider->errorMessage(), "The VPN account was rejected by the server.");
    EXPECT_TRUE(log.contains(
        "VPN tunnel validation failed. Xray error: rejected: invalid user **** on inbound"));
}

TEST_F(SessionTest, AFailureOutsideTheEngineGetsTheMappersMessage) {
    // The stored client id is not a text: the preferences store itself fails the start.
    preferences.setInt(VpnProvider::kDeviceClientIdKey, 7);
    failedStart();
    EXPECT_EQ(provider->errorMessage(), "Something went wrong. Please wait and try again.");
    EXPECT_EQ(provider->errorCode(), VpnErrorCode::unknown);
    EXPECT_EQ(engine.callsOf("start"), 0u);
}

TEST_F(SessionTest, AnEngineThatRunsOnlyAtTheLastCheckStillConnects) {
    // 24 answers of "not running" and then one of "running" make 25, the full number of checks a
    // start has. With one fewer check the start would give up just before the engine is up.
    std::vector<channel_test::Reply> replies(24, success(false));
    replies.push_back(success(true));
    engine.script("isRunning", replies);
    Ended<void> ended;
    start(provider->startVpn(std::nullopt, server(1, "198.51.100.7")), &ended);
    // The waits between the checks pass only when the clock is moved. The loop stops as soon as
    // the start ends, and its limit of 40 steps makes a start that never ends fail the test
    // instead of hanging it.
    for (int second = 0; second < 40 && !ended.done; ++second) {
        clock.advance(1s);
    }
    ASSERT_TRUE(ended.done);
    EXPECT_EQ(engine.callsOf("isRunning"), 25u);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
}

// Several rows contain more than one known phrase, and the order of the rules decides.
// "Verification FAILED, connection refused" gives the verification text, and "Connection Refused
// then timeout" gives the refusal. Upper and lower case do not matter. "reality only" gets the
// general text, because the word without a failed verification means nothing special.
TEST(FriendlyXrayError, FirstMatchingPhraseWins) {
    const std::pair<const char*, const char*> rows[] = {
        {"Reality handshake: Verification FAILED, connection refused",
         "The VPN server security verification failed."},
        {"reality only", "The VPN engine started, but the secure tunnel could not connect."},
        {"dial: Connection Refused then timeout", "The VPN server refused the connection."},
        {"i/o TIMEOUT", "The VPN server did not respond in time."},
        {"context deadline exceeded", "The VPN server did not respond in time."},
        {"Invalid User abc", "The VPN account was rejected by the server."},
        {"invalid UUID format", "The VPN account was rejected by the server."},
        {"failed to dial WebSocket", "The VPN could not reach the selected server."},
        {"something else", "The VPN engine started, but the secure tunnel could not connect."},
    };
    for (const auto& [text, message] : rows) {
        EXPECT_EQ(VpnProvider::_friendlyXrayError(text), message) << text;
    }
}

// A report of "not running" that comes too soon after a start is ignored, as the engine may still
// be coming up. The two rows lie on either side of the limit: at 3900 ms the state stays
// connecting, at 4000 ms the report is accepted and the state becomes idle.
TEST_F(SessionTest, TheFourSecondRuleLetsReportsThroughFromFourSecondsOn) {
    struct Row {
        std::chrono::milliseconds reportAfterStart;
        VpnViewState state;
    };
    for (const Row row : {Row{3900ms, VpnViewState::connecting}, Row{4000ms, VpnViewState::idle}}) {
        // Each row needs a controller of its own, since the four seconds count from its start. The
        // waiting tasks are cancelled first, while the controller they use still exists; then it
        // is dropped and a new one built.
        tasks.cancelAll();
        provider.reset();
        provider = std::make_unique<VpnProvider>(dependencies());
        // The same answer serves the start's own running checks, so the start is still waiting for
        // the engine when the feed's report arrives.
        engine.script("isRunning", {success(false)});
        Ended<void> ended;
        start(provider->startVpn(std::nullopt, server(1, "198.51.100.7")), &ended);
        // The feed's first poll comes one period after subscribing.
        clock.advance(row.reportAfterStart - 1s);
        provider->startListeningVpnStatus();
        clock.advance(1s);
        EXPECT_EQ(provider->state(), row.state) << row.reportAfterStart.count();
        EXPECT_FALSE(provider->isConnected());
    }
}

TEST_F(SessionTest, DuringAUserStopNotRunningReportsPassAtOnce) {
    connect();
    provider->startListeningVpnStatus();
    clock.advance(1s);  // the feed's first report: running
    // The stop gets no answer for the whole test, so the change to idle and the removal of the
    // record can come only from the feed's report. That is why `stopping` must still be open at
    // the end.
    engine.script("stop", {Hold{}});
    engine.script("isRunning", {success(false)});
    Ended<void> stopping;
    start(provider->stopVpn(), &stopping);
    clock.advance(1s);  // still within 4 s of the start
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_FALSE(stopping.done);
    EXPECT_FALSE(hasSessionRecord());
}

// The feed may change whether the session counts as connected, and with it the session clock, but
// not this state. The test lets the engine first run and then stop, and the state must outlast
// both.
TEST_F(SessionTest, ReconnectRequiredIsNeverOverwrittenByTheFeed) {
    network->kinds = {vorn::platform::ConnectionKind::none};
    Ended<void> refused;
    start(provider->startVpn(std::nullopt, server(1, "198.51.100.7")), &refused);
    ASSERT_EQ(provider->state(), VpnViewState::reconnectRequired);

    provider->startListeningVpnStatus();
    clock.advance(1s);  // reports running
    EXPECT_EQ(provider->state(), VpnViewState::reconnectRequired);
    EXPECT_TRUE(provider->isConnected());
    EXPECT_TRUE(provider->connectedAt());
    clock.advance(5s);
    // The session began with the feed's first report, one second after subscribing. The clock has
    // moved five seconds since, hence "00:05" and not "00:06".
    EXPECT_EQ(provider->connectionTime(), "00:05");

    engine.script("isRunning", {success(false)});
    clock.advance(1s);
    EXPECT_EQ(provider->state(), VpnViewState::reconnectRequired);
    EXPECT_FALSE(provider->isConnected());
    EXPECT_EQ(provider->connectionTime(), "00:00");
}

TEST_F(SessionTest, TheClockShowsMinutesAndSecondsWithoutSplittingHours) {
    connect();
    // Without this, moving the clock by an hour would also run the watchdog's checks, which have
    // nothing to do with the display tested here.
    provider->stopInternetWatchdog();
    EXPECT_EQ(provider->connectionTime(), "00:00");
    clock.advance(75s);
    EXPECT_EQ(provider->connectionTime(), "01:15");
    // The steps add up: 75 s have already passed, so this one stops at exactly 59:59. One second
    // more gives "60:00", and another 40 minutes "100:00", where the minutes take a third digit.
    clock.advance(59min + 59s - 75s);
    EXPECT_EQ(provider->connectionTime(), "59:59");
    clock.advance(1s);
    EXPECT_EQ(provider->connectionTime(), "60:00");
    clock.advance(40min);
    EXPECT_EQ(provider->connectionTime(), "100:00");
}

TEST_F(SessionTest, StopEndsTheSessionAndRemovesTheRecord) {
    connect();
    Ended<void> stopped;
    start(provider->stopVpn(), &stopped);
    EXPECT_EQ(provider->state(), VpnViewState::disconnecting);
    clock.advance(300ms);
    ASSERT_TRUE(stopped.done);
    EXPECT_FALSE(stopped.error);
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_FALSE(provider->isConnected());
    EXPECT_FALSE(provider->userRequested());
    EXPECT_FALSE(provider->isWatchdogRunning());
    EXPECT_EQ(provider->connectionTime(), "00:00");
    EXPECT_EQ(provider->vpnIp(), "-");
    EXPECT_FALSE(hasSessionRecord());
    EXPECT_TRUE(printedLine("stopVpn fired"));

    // Again while the engine is already stopped: through disconnecting to idle all the same.
    states.clear();
    Ended<void> again;
    start(provider->stopVpn(), &again);
    clock.advance(300ms);
    EXPECT_EQ(states, (std::vector{VpnViewState::disconnecting, VpnViewState::idle}));
}

// A screen that asked for a start or a stop may go away while the engine works; the controller
// still settles, and is not left busy for the next request.
TEST_F(SessionTest, AStartAndAStopOutliveTheScreenThatAskedForThem) {
    engine.script("start", {Hold{}});
    auto screen = std::make_unique<vorn::core::TaskScope>();
    screen->spawn(provider->startVpn(std::nullopt, server(1, "198.51.100.7")));
    clock.advance(100ms);
    ASSERT_EQ(provider->state(), VpnViewState::connecting);
    ASSERT_EQ(engine.held().size(), 1u);
    // Destroys the scope that owns the request while the engine still holds its reply. The reply
    // given afterwards must find a controller that carries on by itself, up to the watchdog and
    // the record.
    screen.reset();
    engine.held().front()->RespondSuccess({});
    engine.held().clear();
    clock.advance(1s);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_FALSE(provider->isStarting());
    EXPECT_TRUE(provider->isWatchdogRunning());
    EXPECT_TRUE(hasSessionRecord());

    engine.script("stop", {Hold{}});
    screen = std::make_unique<vorn::core::TaskScope>();
    screen->spawn(provider->stopVpn());
    // Runs what is ready without moving the clock. That is enough for a stop to reach the engine,
    // whereas the start above needed 100 ms.
    clock.runReady();
    ASSERT_EQ(provider->state(), VpnViewState::disconnecting);
    screen.reset();
    engine.held().front()->RespondSuccess({});
    engine.held().clear();
    clock.advance(1s);
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_FALSE(provider->isConnected());
    EXPECT_FALSE(provider->isWatchdogRunning());
    EXPECT_FALSE(hasSessionRecord());

    engine.script("start", {success({})});
    engine.script("stop", {success({})});
    // A controller left busy by the abandoned start or stop would refuse this one. The count of
    // two starts shows that it went through to the engine.
    connect();
    EXPECT_EQ(engine.callsOf("start"), 2u);
}

TEST_F(SessionTest, AControllerThatGoesAwayEndsItsStartAndReleasesTheWaitingScreen) {
    engine.script("start", {Hold{}});
    Ended<void> waiting;
    start(provider->startVpn(std::nullopt, server(1, "198.51.100.7")), &waiting);
    clock.advance(100ms);
    ASSERT_EQ(engine.held().size(), 1u);
    // The start is waiting for the engine when its controller goes away. The waiting side must
    // then be woken with an `AbandonedError` instead of waiting for ever, and `runReady` lets it
    // resume.
    provider.reset();
    clock.runReady();
    ASSERT_TRUE(waiting.done);
    EXPECT_TRUE(channel_test::failureAs<vorn::core::AbandonedError>(waiting));
    // An entry still pending would be a timer of the ended start, for example the time limit of
    // its engine call, that could fire after the controller is gone.
    EXPECT_EQ(clock.pending(), 0u) << "a wait of the ended start outlived it";
}

// The engine may well be running still when a stop fails, so the error state must not end the
// session: connection, watchdog and record stay, and the user can try again. The caller gets the
// same failure as an exception.
TEST_F(SessionTest, AFailedStopKeepsTheSessionAndThrowsOn) {
    connect();
    engine.script("stop", {error("STOP_FAILED", "helper exited 3")});
    Ended<void> stopped;
    start(provider->stopVpn(), &stopped);
    clock.advance(1s);
    ASSERT_TRUE(stopped.done);
    auto failure = channel_test::failureAs<vorn::VpnChannelException>(stopped);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->userMessage(), "The VPN engine could not be stopped safely.");
    EXPECT_EQ(provider->state(), VpnViewState::error);
    EXPECT_EQ(provider->errorMessage(), "The VPN engine could not be stopped safely.");
    EXPECT_EQ(provider->errorCode(), VpnErrorCode::unknown);
    EXPECT_TRUE(provider->isConnected());
    EXPECT_TRUE(provider->isWatchdogRunning());
    EXPECT_TRUE(hasSessionRecord());
    EXPECT_TRUE(log.contains("VpnProvider.stopVpn failed: "));
}

// Whether the block stayed after a stop that failed is what the helper's state says, never what
// the stop asked for: here the user's stop failed halfway and the state still holds the block.
TEST_F(SessionTest, AFailedStopShowsTheBlockTheHelpersStateRecords) {
    connect();
    writeRouteState("ipv4_valid=0\nipv4_iface=\nblock=1\n");
    engine.script("stop", {error("STOP_FAILED", "helper ran out of time")});
    Ended<void> stopped;
    start(provider->stopVpn(), &stopped);
    clock.advance(1s);
    ASSERT_TRUE(stopped.done);
    EXPECT_EQ(provider->state(), VpnViewState::error);
    EXPECT_TRUE(provider->trafficBlocked());

    // The opposite case: the recorded state no longer holds the block and the stop succeeds, so
    // the controller must let go of what it showed after the failure.
    writeRouteState("ipv4_valid=0\nipv4_iface=\nblock=0\n");
    engine.script("stop", {success(true)});
    start(provider->stopVpn(), &stopped);
    clock.advance(1s);
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_FALSE(provider->trafficBlocked());
}

// The query does more than return a value: it moves the controller to what the engine says, even
// out of the error state, and begins or ends the session's start time with it.
TEST_F(SessionTest, GetVpnRunningAlignsAnyStateWithTheEngine) {
    engine.script("start", {error("START_FAILED")});
    failedStart();
    ASSERT_EQ(provider->state(), VpnViewState::error);

    Ended<bool> running;
    start(provider->getVpnRunning(), &running);
    EXPECT_EQ(running.value, true);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_TRUE(provider->connectedAt());

    // The text "true" is not a boolean. It must count as not running, which also takes the
    // controller from connected back to idle.
    engine.script("isRunning", {success("true")});
    Ended<bool> text;
    start(provider->getVpnRunning(), &text);
    EXPECT_EQ(text.value, false);
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_FALSE(provider->connectedAt());
}

TEST_F(SessionTest, TheDeviceUsageStateHearsOfEverySessionBeginAndEnd) {
    // The stream is a temporary and is closed at the end of this statement, so the content is in
    // the file before the identity service reads it.
    std::ofstream(folder.path() / "machine-id") << "0123456789abcdef0123456789abcdef\n";
    http->answer("POST /api/device/usage", 200, R"({"download_bytes":2048,"upload_bytes":512})");
    auto usage = std::make_shared<vorn::DeviceUsageProvider>(
        api,
        std::make_shared<vorn::DeviceIdentityService>(
            preferences, std::vector<std::filesystem::path>{folder.path() / "machine-id"}),
        networkService);
    provider->setDeviceUsageProvider(usage);

    connect();
    // The usage request goes out when the session begins. This lets its answer arrive, so that the
    // 2048 bytes it reports can become the session's starting value.
    clock.runReady();
    EXPECT_TRUE(usage->isSessionActive());
    EXPECT_EQ(usage->sessionStartDownloadBytes(), 2048);

    Ended<void> stopped;
    start(provider->stopVpn(), &stopped);
    clock.advance(300ms);
    EXPECT_FALSE(usage->isSessionActive());

    // The engine found running by the status feed (a start from elsewhere) begins a session
    // and writes the record; its stop, reported by the feed, ends both.
    provider->startListeningVpnStatus();
    clock.advance(5s);
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_TRUE(usage->isSessionActive());
    EXPECT_EQ(preferences.getBool(VpnProvider::kVpnRunningKey), true);
    // The scripted engine went on answering "running" after the stop above, which is how the feed
    // could find a session. This answer has to change for the feed to see an end.
    engine.script("isRunning", {success(false)});
    clock.advance(1s);
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_FALSE(usage->isSessionActive());
    EXPECT_FALSE(hasSessionRecord());
}

class RestoreTest : public SessionTest {
  protected:
    RestoreTest() {
        vorn::Json list = vorn::Json::array(
            {vorn::toJson(server(1, "198.51.100.1")), vorn::toJson(server(2, "198.51.100.2"))});
        http->answer("GET /api/vpn/servers", 200, list.dump());
        // The separately stored choice is server 1, while the session record of the first test
        // names server 2. The two differ so that the test can tell which of them a restore went
        // by.
        secureStore->values["server"] = vorn::toJson(server(1, "198.51.100.1")).dump();
    }

    // Writes the four keys as an earlier run of the app would have left them. The address is that
    // of server 2 whatever `serverId` says, and it is stored in its encoded form, as the
    // controller expects.
    void storeRecord(std::int64_t serverId, std::chrono::system_clock::time_point startedAt) {
        preferences.setBool(VpnProvider::kVpnRunningKey, true);
        preferences.setInt(VpnProvider::kVpnStartTimeKey, epochMs(startedAt));
        preferences.setInt(VpnProvider::kVpnServerIdKey, serverId);
        storeScrambled(VpnProvider::kVpnIpKey, "198.51.100.2");
    }

    // The restore must end without the clock moving. A fatal assertion here leaves this helper
    // only, and the test goes on with its own checks.
    void restore() {
        Ended<void> ended;
        start(provider->restoreState(), &ended);
        ASSERT_TRUE(ended.done);
        ASSERT_FALSE(ended.error);
    }
};

TEST_F(RestoreTest, ARunningEngineKeepsTheStoredStartAndReselectsAListedServer) {
    // 90 seconds in the past must show as "01:30". A restore that began a new session would show
    // "00:00" and overwrite the stored start time, which is checked again at the end.
    storeRecord(2, clock.wallNow() - 90s);
    restore();
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_TRUE(provider->isConnected());
    EXPECT_EQ(provider->selectedServer()->id, 2);
    EXPECT_EQ(provider->connectionTime(), "01:30");
    EXPECT_EQ(provider->vpnIp(), "198.51.100.2");
    EXPECT_EQ(preferences.getInt(VpnProvider::kVpnStartTimeKey), epochMs(clock.wallNow() - 90s));
    EXPECT_EQ(preferences.getInt(VpnProvider::kVpnServerIdKey), 2);
}

TEST_F(RestoreTest, AnUnlistedServerKeepsTheSelectionAndAStoppedEngineClearsTheRecord) {
    Ended<void> loaded;
    // Selects server 1 from the secure store first. Without a selection beforehand, the test could
    // not tell keeping it apart from having none.
    start(provider->loadServer(), &loaded);
    ASSERT_EQ(provider->selectedServer()->id, 1);

    // Server 7 is not in the service's list of 1 and 2, so there is nothing to select for it. As
    // the engine is not running either, the record describes a session that is over and has to go.
    storeRecord(7, clock.wallNow() - 90s);
    engine.script("isRunning", {success(false)});
    restore();
    EXPECT_EQ(provider->selectedServer()->id, 1);
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_FALSE(provider->isConnected());
    EXPECT_FALSE(provider->connectedAt());
    EXPECT_FALSE(hasSessionRecord());
}

TEST_F(RestoreTest, UpdateServerWhileConnectedElsewhereSelectsButKeepsTheTunnel) {
    connect(server(1, "198.51.100.1"));
    Ended<void> updated;
    // The last argument asks for a start as well. The start is refused because the tunnel is up,
    // but the choice is made and stored before that, so server 2 is selected while the traffic
    // still goes through server 1.
    start(provider->updateServer(std::nullopt, server(2, "198.51.100.2"), true), &updated);
    ASSERT_TRUE(updated.done);
    EXPECT_FALSE(updated.error);
    EXPECT_TRUE(printedLine("startVpn ignored: VPN is already running"));
    EXPECT_EQ(provider->selectedServer()->id, 2);
    EXPECT_EQ(vorn::Json::parse(secureStore->values.at("server"))["id"], 2);
    EXPECT_EQ(engine.callsOf("start"), 1u);
    EXPECT_EQ(provider->state(), VpnViewState::connected);

    // The same server again only refreshes the address shown.
    Ended<void> same;
    // The id is the same and the address differs, which counts as the same server. The shown
    // address changes to the new one, and the engine is not told to stop.
    start(provider->updateServer(std::nullopt, server(2, "198.51.100.22"), true), &same);
    EXPECT_EQ(provider->vpnIp(), "198.51.100.22");
    EXPECT_EQ(engine.callsOf("stop"), 0u);
}

}  // namespace
}  // namespace vpn_test
