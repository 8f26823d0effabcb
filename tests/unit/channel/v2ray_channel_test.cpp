// Tests V2RayChannel against a scripted engine: every call goes through the real codec and
// messenger to a handler on "v2ray" that answers as each test scripts it, or holds the call to
// answer late. Time is a ManualClock, so the limits of seconds run at once and in order; the
// app log is captured to check the lines and that no secret reaches them.
#include "app/services/v2ray_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/core/clock.h"
#include "app/core/task_scope.h"
#include "app/core/testing/manual_clock.h"
#include "app/platform/engine_channel.h"
#include "app/utils/testing/log_capture.h"
#include "tests/support/ended.h"
#include "tests/support/scripted_channel.h"

namespace channel_test {
namespace {

using namespace std::chrono_literals;
using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;
using vorn::SetupStatus;
using vorn::V2RayChannel;
using vorn::VpnChannelErrorCode;
using vorn::VpnChannelException;

// The expected user texts are written out here instead of being read from the app, so a changed
// wording in the channel shows up as a failed comparison.
constexpr char kTimeoutMessage[] = "The VPN operation took too long. Please try again.";
constexpr char kStartFallback[] = "The VPN could not be started. Please try again.";
constexpr char kEngineStopFallback[] = "The VPN engine could not be stopped safely.";
constexpr char kPermission[] = "The application does not have permission to control the VPN.";
constexpr char kUnavailable[] = "The VPN component is unavailable. Please restart the application.";

// Drops a task's result so that calls returning bool, text or a setup status can share one
// Ended<void> in the time limit table. An exception still passes through the co_await, so a
// failing call is seen as failing.
template <class T>
vorn::core::Task<void> withoutValue(vorn::core::Task<T> task) {
    co_await std::move(task);
}

// Shared set-up for the tests below. A test scripts the engine, starts a call through start(),
// moves the clock by hand and then reads the Ended record, the recorded engine calls and the
// captured log.
class V2RayChannelTest : public ::testing::Test {
  protected:
    // Cancels whatever a test left waiting, such as a call on a held reply, and then runs the
    // clock's ready work so that the cancelled tasks can unwind. This happens in the destructor
    // body because the clock, engine and log members still exist there.
    ~V2RayChannelTest() override {
        scope.cancelAll();
        clock.runReady();
    }

    // Runs a task up to its first real wait. The outcome is written through the ended pointer, so
    // that record must outlive the task. No time passes here: a call answered at once is finished
    // on return, while one that waits on a held reply or a delay needs clock.advance.
    template <class T>
    void start(vorn::core::Task<T> task, Ended<T>* ended) {
        scope.spawn(keep(std::move(task), ended));
        clock.runReady();
    }

    // The first line of each captured log line (the rest is the stack trace).
    std::vector<std::string> logHeads() const {
        std::vector<std::string> heads;
        for (const auto& line : log.lines()) {
            // A line without a line break is kept whole, because find then returns npos and substr
            // takes everything.
            heads.push_back(line.substr(0, line.find('\n')));
        }
        return heads;
    }

    // The order of these members matters, since they are destroyed from last to first. The scope
    // with its tasks goes first, then the log, then each Scoped object before the clock or engine
    // it was built from.
    vorn::core::testing::ManualClock clock;
    vorn::core::ScopedClock useClock{clock};
    ScriptedChannel engine{"v2ray"};
    vorn::platform::ScopedEngineChannel useEngine{engine.appSide()};
    vorn::testing::LogCapture log;
    vorn::core::TaskScope scope;
};

// Checks the exact argument map of a start. The filter mode "allow" is not passed by the caller;
// the channel adds it next to the application list.
TEST_F(V2RayChannelTest, StartSendsTheConfigurationWithAllowTheAppListAndTheBlock) {
    engine.script("start", {success(true)});
    Ended<void> ended;
    start(V2RayChannel::startVpnMethod(
              "{\"log\":{}}", {"firefox", "code"},
              {.blockTraffic = true, .allowLocalNetwork = false, .apiHost = "api.vorn.example"}),
          &ended);

    ASSERT_TRUE(ended.done);
    EXPECT_FALSE(ended.error);
    ASSERT_EQ(engine.calls().size(), 1u);
    // Key order is part of what crosses the codec.
    EXPECT_EQ(engine.calls()[0].arguments,
              EncodableValue(EncodableMap{{"config_data", "{\"log\":{}}"},
                                          {"apps_filter_mode", "allow"},
                                          {"selected_apps", EncodableList{"firefox", "code"}},
                                          {"block_traffic", true},
                                          {"allow_local_network", false},
                                          {"api_host", "api.vorn.example"}}));
    // A start that succeeds writes nothing to the app log.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(V2RayChannelTest, EveryStopSaysWhetherTheEngineKeepsItsBlock) {
    // One scripted reply serves all six stops of this test: when a script runs out, its last reply
    // is used again.
    engine.script("stop", {success({})});
    for (bool keep : {false, true}) {
        Ended<void> direct;
        Ended<void> safe;
        Ended<void> stop;
        start(V2RayChannel::stopLinuxVPN(keep), &direct);
        start(V2RayChannel::safeStopDesktop(keep), &safe);
        start(V2RayChannel::stopVpn(keep), &stop);
        // The three stops began at the same clock time, so a single advance by the settle time
        // finishes them all.
        clock.advance(V2RayChannel::kStopSettle);
        EXPECT_TRUE(direct.done && safe.done && stop.done);
    }
    ASSERT_EQ(engine.calls().size(), 6u);
    // The first round sends calls 0 to 2 with false and the second sends calls 3 to 5 with true,
    // so i >= 3 gives the expected flag. For example, call 4 is safeStopDesktop(true).
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(engine.calls()[i].arguments,
                  EncodableValue(EncodableMap{{"keep_blocking", i >= 3}}));
    }
}

// The start-up repair never stops the app: a refusal, a missing method or no answer in time is
// one log line and the answer false.
TEST_F(V2RayChannelTest, RepairAnswersWhetherTheEngineRepairedAndLogsAFailure) {
    // The first half covers a repair that works: the call carries no arguments, which arrive as
    // null, and nothing is logged.
    engine.script("repair", {success(true)});
    Ended<bool> repaired;
    start(V2RayChannel::repair(), &repaired);
    ASSERT_TRUE(repaired.done);
    EXPECT_EQ(repaired.value, true);
    EXPECT_TRUE(engine.calls()[0].arguments.is_null());
    EXPECT_TRUE(log.lines().empty());

    engine.script("repair", {error("REPAIR_FAILED", "the route helper is not installed")});
    Ended<bool> refused;
    start(V2RayChannel::repair(), &refused);
    ASSERT_TRUE(refused.done);
    // The refusal must come back as the value false and not as an exception, so both the error and
    // the value are checked.
    EXPECT_FALSE(refused.error);
    EXPECT_EQ(refused.value, false);
    EXPECT_EQ(logHeads(),
              std::vector<std::string>{
                  "V2RayChannel repair failed: code=VpnChannelErrorCode.nativeFailure, "
                  "userMessage=The network settings left by an earlier VPN session could not be "
                  "repaired., technical=code=REPAIR_FAILED, details=the route helper is not "
                  "installed"});
}

// One row of the failure table: the reply the engine gives to "start", and the kind, user text and
// technical text the thrown exception must carry. The same three expectations also build the
// expected log line.
struct MappingCase {
    Reply reply;
    VpnChannelErrorCode code;
    std::string userMessage;
    std::string technical;
};

TEST_F(V2RayChannelTest, StartFailuresMapToTheirKindAndSanitisedText) {
    // 300 characters is the longest detail text that is kept whole. The rows below use exactly
    // 300, which stays as it is, and 301, which is cut to 300 followed by "...".
    const std::string longText(300, 'x');
    // This letter takes two bytes in UTF-8, so 300 of them are 600 bytes. The row that expects
    // them uncut proves that the limit counts characters and not bytes, and the row with 301
    // proves that the cut does not split a letter.
    std::string cyrillic;
    for (int i = 0; i < 300; ++i) {
        cyrillic += "ж";
    }
    // The rows also fix how the kind is chosen and the text is cleaned. A permission text in the
    // message outweighs the START_FAILED code, and "NativeTimeOut" counts as a timeout in spite of
    // its mixed case. Line breaks in a row become one space, so "a\r\n\r\nb\nc" gives "a b c".
    // Outer white space is removed before the length is measured, a missing message falls back to
    // the details, and with neither the text is "none".
    const MappingCase cases[] = {
        {error("PERMISSION_DENIED", "no"), VpnChannelErrorCode::permissionDenied, kPermission,
         "code=PERMISSION_DENIED, details=no"},
        {error("ACCESS_DENIED"), VpnChannelErrorCode::permissionDenied, kPermission,
         "code=ACCESS_DENIED, details=none"},
        {error("START_FAILED", "route helper: PERMISSION denied while executing"),
         VpnChannelErrorCode::permissionDenied, kPermission,
         "code=START_FAILED, details=route helper: PERMISSION denied while executing"},
        {error("NativeTimeOut", "slow"), VpnChannelErrorCode::timeout, kTimeoutMessage,
         "code=NativeTimeOut, details=slow"},
        {error("START_FAILED"), VpnChannelErrorCode::engineStartFailed, kStartFallback,
         "code=START_FAILED, details=none"},
        {error("START_FAILED", "a\r\n\r\nb\nc"), VpnChannelErrorCode::engineStartFailed,
         kStartFallback, "code=START_FAILED, details=a b c"},
        {error("START_FAILED", "xray exited", EncodableMap{{"exit", 23}}),
         VpnChannelErrorCode::engineStartFailed, kStartFallback,
         "code=START_FAILED, details=xray exited {exit: 23}"},
        {error("START_FAILED", std::nullopt, "only details"),
         VpnChannelErrorCode::engineStartFailed, kStartFallback,
         "code=START_FAILED, details=only details"},
        {error("START_FAILED", "  \n" + longText + "\n"), VpnChannelErrorCode::engineStartFailed,
         kStartFallback, "code=START_FAILED, details=" + longText},
        {error("START_FAILED", longText + "y"), VpnChannelErrorCode::engineStartFailed,
         kStartFallback, "code=START_FAILED, details=" + longText + "..."},
        {error("START_FAILED", cyrillic), VpnChannelErrorCode::engineStartFailed, kStartFallback,
         "code=START_FAILED, details=" + cyrillic},
        {error("START_FAILED", cyrillic + "ж"), VpnChannelErrorCode::engineStartFailed,
         kStartFallback, "code=START_FAILED, details=" + cyrillic + "..."},
        {embedder::MethodNotImplemented{}, VpnChannelErrorCode::methodUnavailable, kUnavailable,
         "No implementation found for method start on channel v2ray"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.technical);
        // The log is shared by all rows, so it is emptied for each one; otherwise the check for
        // exactly one line would fail from the second row on.
        log.clear();
        engine.script("start", {row.reply});
        Ended<void> ended;
        start(V2RayChannel::startVpnMethod("{}", {}), &ended);

        ASSERT_TRUE(ended.done);
        auto failure = failureAs<VpnChannelException>(ended);
        // Stops the test before the pointer-like result is used, in case the call succeeded or
        // threw another type.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), row.code);
        EXPECT_EQ(failure->userMessage(), row.userMessage);
        EXPECT_EQ(failure->technicalMessage(), row.technical);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(
            logHeads()[0],
            "V2RayChannel startVpnMethod failed: code=" + std::string(vorn::toString(row.code)) +
                ", userMessage=" + row.userMessage + ", technical=" + row.technical);
        // The captured line must be longer than its first line, which shows that something follows
        // the message.
        EXPECT_GT(log.lines()[0].size(), logHeads()[0].size()) << "no stack trace";
    }
}

// Each call's app-side limit: nothing until one millisecond before it, a failure at it.
TEST_F(V2RayChannelTest, EveryCallHasItsTimeLimit) {
    // The method name is both the key for the script and the label of a failing row. The run
    // function hides the differing signatures and result types of the channel's calls.
    struct Limit {
        std::string method;
        std::chrono::milliseconds limit;
        std::function<void(Ended<void>*)> run;
    };
    // The limits are literal values and not the channel's own constants, so a changed constant is
    // noticed here.
    const Limit limits[] = {
        {"start", 30s, [&](Ended<void>* e) { start(V2RayChannel::startVpnMethod("{}", {}), e); }},
        {"stop", 10s, [&](Ended<void>* e) { start(V2RayChannel::stopLinuxVPN(), e); }},
        {"repair", 20s, [&](Ended<void>* e) { start(withoutValue(V2RayChannel::repair()), e); }},
        {"isRunning", 5s,
         [&](Ended<void>* e) { start(withoutValue(V2RayChannel::getVpnRunning()), e); }},
        {"checkLinuxTunnel", 15s,
         [&](Ended<void>* e) { start(withoutValue(V2RayChannel::checkLinuxTunnel()), e); }},
        {"getXrayLastError", 8s,
         [&](Ended<void>* e) { start(withoutValue(V2RayChannel::getXrayLastError()), e); }},
        {"checkSetup", 5s,
         [&](Ended<void>* e) { start(withoutValue(V2RayChannel::checkSetup()), e); }},
    };
    for (const auto& row : limits) {
        SCOPED_TRACE(row.method);
        log.clear();
        // Hold leaves the call without an answer, so the app-side limit is what ends it.
        engine.script(row.method, {Hold{}});
        Ended<void> ended;
        row.run(&ended);
        // For start this moves to 29,999 ms, where the call must still be waiting; the next
        // millisecond reaches 30 s and must end it. Both edges are checked, so a limit that is too
        // short fails as well as one that is too long.
        clock.advance(row.limit - 1ms);
        EXPECT_FALSE(ended.done);
        clock.advance(1ms);
        // Checks that the call ended, not that it threw: start fails with an exception at its
        // limit, while a status query ends with a plain false. Either way there is one log line.
        EXPECT_TRUE(ended.done);
        EXPECT_EQ(log.lines().size(), 1u);
        // An expired call is not sent a second time.
        EXPECT_EQ(engine.callsOf(row.method), 1u);
    }
}

TEST_F(V2RayChannelTest, AnExpiredStartThrowsTheSharedTimeoutAndIgnoresTheLateReply) {
    engine.script("start", {Hold{}});
    Ended<void> ended;
    start(V2RayChannel::startVpnMethod("{}", {}), &ended);
    // Reaching the limit ends the call on the app side, although the engine still holds the reply
    // object that is answered further down.
    clock.advance(V2RayChannel::kStartLimit);

    auto failure = failureAs<VpnChannelException>(ended);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), VpnChannelErrorCode::timeout);
    EXPECT_EQ(failure->userMessage(), kTimeoutMessage);
    EXPECT_EQ(failure->technicalMessage(), "Native channel call timed out.");
    EXPECT_EQ(logHeads(), std::vector<std::string>{
                              "V2RayChannel startVpnMethod failed: code=VpnChannelErrorCode."
                              "timeout, userMessage=The VPN operation took too long. Please try "
                              "again., technical=Native channel call timed out."});

    ASSERT_EQ(engine.held().size(), 1u);
    // The engine answers after the app has given up. The extra minute gives the reply time to do
    // harm if it were still listened to: there must be no second log line, and the stored failure
    // must keep the timeout text instead of "too late".
    engine.held().front()->RespondError("START_FAILED", "too late");
    engine.held().clear();
    clock.advance(1min);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(failureAs<VpnChannelException>(ended)->technicalMessage(),
              "Native channel call timed out.");
}

TEST_F(V2RayChannelTest, ALateStatusReplyIsIgnored) {
    engine.script("isRunning", {Hold{}});
    Ended<bool> ended;
    start(V2RayChannel::getVpnRunning(), &ended);
    clock.advance(V2RayChannel::kStatusLimit);
    ASSERT_TRUE(ended.done);
    // Ended holds its value as an optional, so this comparison demands an actual false; a call
    // that had not ended would not match.
    EXPECT_EQ(ended.value, false);
    EXPECT_EQ(logHeads(), std::vector<std::string>{
                              "V2RayChannel non-fatal getVpnRunning error: "
                              "code=VpnChannelErrorCode.timeout, technical=Native channel call "
                              "timed out."});

    // The late answer is true, the opposite of the value already given, so a reply that still got
    // through would be visible in the result.
    engine.held().front()->RespondSuccess(EncodableValue(true));
    engine.held().clear();
    clock.advance(1min);
    EXPECT_EQ(ended.value, false);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(V2RayChannelTest, StopCompletesThreeHundredMillisecondsAfterASuccessfulReply) {
    engine.script("stop", {success(true)});
    Ended<void> ended;
    start(V2RayChannel::stopLinuxVPN(), &ended);
    ASSERT_EQ(engine.calls().size(), 1u);
    // The engine has already answered, yet the stop is still open because it waits for the settle
    // time after a success.
    EXPECT_FALSE(ended.done);
    // Literal times are used here in place of kStopSettle, so this test holds the wait at 300 ms:
    // open at 299, done at 300.
    clock.advance(299ms);
    EXPECT_FALSE(ended.done);
    clock.advance(1ms);
    EXPECT_TRUE(ended.done);
    EXPECT_FALSE(ended.error);
}

// None of the three stops below moves the clock, so each passes only if a failed reply skips the
// settle wait that follows a success.
TEST_F(V2RayChannelTest, AFailedStopThrowsAtOnceAndStopVpnLogsTwice) {
    engine.script("stop", {error("STOP_FAILED", "route helper failed with exit code 4")});
    Ended<void> direct;
    start(V2RayChannel::stopLinuxVPN(), &direct);
    ASSERT_TRUE(direct.done);
    auto failure = failureAs<VpnChannelException>(direct);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), VpnChannelErrorCode::nativeFailure);
    EXPECT_EQ(failure->userMessage(), kEngineStopFallback);

    log.clear();
    Ended<void> safe;
    start(V2RayChannel::safeStopDesktop(), &safe);
    ASSERT_TRUE(safe.done);
    EXPECT_EQ(failureAs<VpnChannelException>(safe)->userMessage(), kEngineStopFallback);
    // safeStopDesktop passes the failure on without a log line of its own; the one line comes from
    // the stop it runs.
    EXPECT_EQ(log.lines().size(), 1u);

    log.clear();
    Ended<void> stop;
    start(V2RayChannel::stopVpn(), &stop);
    ASSERT_TRUE(stop.done);
    EXPECT_EQ(failureAs<VpnChannelException>(stop)->userMessage(), kEngineStopFallback);
    const std::string tail =
        ", userMessage=The VPN engine could not be stopped safely., "
        "technical=code=STOP_FAILED, details=route helper failed with "
        "exit code 4";
    // The order shows the nesting: stopLinuxVPN logs and throws, then stopVpn logs the same
    // failure again under its own name before passing it on.
    EXPECT_EQ(logHeads(),
              (std::vector<std::string>{
                  "V2RayChannel stopLinuxVPN failed: code=VpnChannelErrorCode.nativeFailure" + tail,
                  "V2RayChannel stopVpn failed: code=VpnChannelErrorCode.nativeFailure" + tail}));
}

TEST_F(V2RayChannelTest, RunningAndTunnelAreTrueOnlyForTheBooleanTrue) {
    // The near misses matter here: the text "true", the number 1 and 1.0 must not be read as true,
    // and null must not cause a failure.
    const std::pair<Reply, bool> cases[] = {
        {success(true), true},
        {success(false), false},
        {success(EncodableValue()), false},
        {success("true"), false},
        {success(1), false},
        {success(1.0), false},
        {error("NATIVE", "broken"), false},
        {embedder::MethodNotImplemented{}, false},
    };
    for (const auto& [reply, expected] : cases) {
        engine.script("isRunning", {reply});
        engine.script("checkLinuxTunnel", {reply});
        Ended<bool> running;
        Ended<bool> tunnel;
        start(V2RayChannel::getVpnRunning(), &running);
        start(V2RayChannel::checkLinuxTunnel(), &tunnel);
        EXPECT_EQ(running.value, expected);
        EXPECT_EQ(tunnel.value, expected);
        EXPECT_FALSE(running.error);
        EXPECT_FALSE(tunnel.error);
    }
    // The log was not cleared between rows, so this is the sum of all eight. A reply of the wrong
    // type is silent; the error row and the missing method row add two lines each, one per query,
    // and the two queries word theirs differently.
    EXPECT_EQ(logHeads(), (std::vector<std::string>{
                              "V2RayChannel non-fatal getVpnRunning error: "
                              "code=VpnChannelErrorCode.nativeFailure, technical=code=NATIVE, "
                              "details=broken",
                              "checkLinuxTunnel failed: ChannelError(NATIVE, broken, null)",
                              "V2RayChannel non-fatal getVpnRunning error: "
                              "code=VpnChannelErrorCode.methodUnavailable, technical=No "
                              "implementation found for method isRunning on channel v2ray",
                              "checkLinuxTunnel failed: No implementation found for method "
                              "checkLinuxTunnel on channel v2ray"}));
}

TEST_F(V2RayChannelTest, LastErrorIsTheTrimmedTextOrEmpty) {
    // An empty text and null both mean that there is no error to show and are not logged. The
    // number 7 and a native error also give an empty text, but each leaves a log line.
    const std::pair<Reply, std::string> cases[] = {
        {success("\n  xray: failed to start \r\n"), "xray: failed to start"},
        {success(""), ""},
        {success(EncodableValue()), ""},
        {success(7), ""},
        {error("NATIVE"), ""},
    };
    for (const auto& [reply, expected] : cases) {
        engine.script("getXrayLastError", {reply});
        Ended<std::string> ended;
        start(V2RayChannel::getXrayLastError(), &ended);
        EXPECT_EQ(ended.value, expected);
    }
    EXPECT_EQ(logHeads(), (std::vector<std::string>{
                              "getXrayLastError failed: getXrayLastError answered with a value "
                              "that is not text: 7",
                              "getXrayLastError failed: ChannelError(NATIVE, null, null)"}));
}

TEST_F(V2RayChannelTest, SetupIsKnownOnlyFromAReplyWithEveryFlagAndItsCommands) {
    // Holds the keys a reply must have. It leaves out nftables_ready, dns_mode and dns_blocked,
    // which are optional so that a host without them is still understood.
    const EncodableMap full{{"xray_ready", true},
                            {"helper_ready", false},
                            {"in_group", false},
                            {"group_pending_login", true},
                            {"fix_commands", embedder::EncodableList{EncodableValue("run me")}}};
    engine.script("checkSetup", {success(full)});
    // Two levels of optional: the outer one is set once the task has ended with a value, the inner
    // one is empty when the reply could not be understood.
    Ended<std::optional<SetupStatus>> known;
    start(V2RayChannel::checkSetup(), &known);
    ASSERT_TRUE(known.value);
    // The fields follow the order of the keys in the map above: xray, helper, group, pending login
    // and commands.
    EXPECT_EQ(*known.value, (SetupStatus{true, false, false, true, {"run me"}}));
    EXPECT_TRUE((*known.value)->nftablesReady) << "a host that does not report nftables";
    EXPECT_TRUE(log.lines().empty());

    // Starts from the full reply and turns the helper and group flags true, while nftables_ready
    // is reported as false. An absent nftables_ready counts as true, but a reported false is kept
    // and makes ready() false.
    EncodableMap withoutNftables = full;
    withoutNftables.set("xray_ready", true);
    withoutNftables.set("helper_ready", true);
    withoutNftables.set("in_group", true);
    withoutNftables.set("nftables_ready", false);
    engine.script("checkSetup", {success(withoutNftables)});
    Ended<std::optional<SetupStatus>> noNftables;
    start(V2RayChannel::checkSetup(), &noNftables);
    ASSERT_TRUE(noNftables.value && *noNftables.value);
    EXPECT_FALSE((*noNftables.value)->nftablesReady);
    EXPECT_FALSE((*noNftables.value)->ready());
    EXPECT_EQ((*noNftables.value)->dnsMode, "") << "a host that does not report DNS";
    EXPECT_FALSE((*noNftables.value)->dnsBlocked);

    // Builds on the previous reply with nftables working again, so that the DNS keys are what is
    // new in this step.
    EncodableMap lockedDns = withoutNftables;
    lockedDns.set("nftables_ready", true);
    lockedDns.set("dns_mode", "direct");
    lockedDns.set("dns_blocked", true);
    engine.script("checkSetup", {success(lockedDns)});
    Ended<std::optional<SetupStatus>> locked;
    start(V2RayChannel::checkSetup(), &locked);
    ASSERT_TRUE(locked.value && *locked.value);
    EXPECT_EQ((*locked.value)->dnsMode, "direct");
    EXPECT_TRUE((*locked.value)->dnsBlocked);
    EXPECT_FALSE((*locked.value)->ready()) << "the helper refuses a start with a locked file";

    // Each of these copies spoils one key of a reply that is otherwise understood: a flag that is
    // text, a command that is a number, commands that are null, and a mode that is a number. The
    // last shows that an optional key may be absent but not of the wrong type.
    EncodableMap wrongFlag = full;
    wrongFlag.set("in_group", "yes");
    EncodableMap wrongCommand = full;
    wrongCommand.set("fix_commands", embedder::EncodableList{EncodableValue(7)});
    EncodableMap noCommands = full;
    noCommands.set("fix_commands", EncodableValue());
    EncodableMap wrongMode = full;
    wrongMode.set("dns_mode", 3);
    for (const auto& reply : {success(wrongFlag), success(wrongCommand), success(noCommands),
                              success(wrongMode), success(true), error("NATIVE")}) {
        engine.script("checkSetup", {reply});
        Ended<std::optional<SetupStatus>> unknown;
        start(V2RayChannel::checkSetup(), &unknown);
        // Having a value here means the call ended without throwing; the next check then wants
        // that value to be the empty inner optional.
        ASSERT_TRUE(unknown.value);
        EXPECT_EQ(*unknown.value, std::nullopt);
    }
    // A host that predates the method.
    engine.script("checkSetup", {});
    Ended<std::optional<SetupStatus>> older;
    start(V2RayChannel::checkSetup(), &older);
    ASSERT_TRUE(older.value);
    EXPECT_EQ(*older.value, std::nullopt);
    // Six replies in the loop and the unanswered method give seven lines, since the three
    // understood replies before them logged nothing.
    EXPECT_EQ(log.lines().size(), 7u);
}

// The engine's error text can repeat the configuration, which carries the VPN client id.
TEST_F(V2RayChannelTest, AClientIdInTheNativeTextNeverReachesTheLog) {
    const std::string clientId = "5f0c2b1e-9a4d-4c6e-8b7a-1d2e3f405162";
    engine.script("start", {error("START_FAILED", "xray: invalid user id " + clientId)});
    Ended<void> ended;
    // The raw literal ends just after the quote that opens the id, so the id and the closing part
    // complete the JSON. The same id is thus in the request as well as in the engine's error.
    start(V2RayChannel::startVpnMethod(R"({"users":[{"id":")" + clientId + "\"}]}", {}), &ended);
    ASSERT_EQ(log.lines().size(), 1u);
    // Searches the whole captured line, stack trace included, and not just its head. The text
    // around the id survives, with the id cut to its first four characters and four asterisks.
    EXPECT_EQ(log.lines()[0].find(clientId), std::string::npos);
    EXPECT_NE(log.lines()[0].find("invalid user id 5f0c****"), std::string::npos);
}

TEST_F(V2RayChannelTest, StatusFeedEmitsOnlyChanges) {
    // "watchStatus" has no script here, so the feed falls back to asking "isRunning" once a
    // second. The six answers arrive at seconds 1 to 6.
    engine.script("isRunning", {success(true), success(true), success(true), success(false),
                                success(false), success(true)});
    std::vector<bool> seen;
    auto subscription =
        V2RayChannel::listenVpnStatus().listen([&](bool running) { seen.push_back(running); });
    clock.runReady();
    // Listening alone sends no poll; the first one goes out after a full second.
    EXPECT_EQ(engine.callsOf("isRunning"), 0u);
    clock.advance(1s);
    EXPECT_EQ(seen, std::vector<bool>{true});
    // Seconds 2 and 3 answer true again and add nothing. Second 4 gives false, second 5 repeats it
    // and second 6 gives true, so six polls lead to three events.
    clock.advance(2s);
    EXPECT_EQ(seen, std::vector<bool>{true});
    clock.advance(1s);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    clock.advance(2s);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(engine.callsOf("isRunning"), 6u);

    subscription.cancel();
    // Ten more seconds would bring ten more polls if cancelling did not end the loop.
    clock.advance(10s);
    EXPECT_EQ(engine.callsOf("isRunning"), 6u);
}

// A host that watches: the first state at once, each change the moment the host answers the
// watch, and no poll at all.
TEST_F(V2RayChannelTest, StatusFeedFollowsTheHostsWatchWithoutPolling) {
    // The first watch is answered at once and gives the starting state; the following ones are
    // held until the test answers them.
    engine.script("watchStatus", {success(true), Hold{}});
    std::vector<bool> seen;
    auto subscription =
        V2RayChannel::listenVpnStatus().listen([&](bool running) { seen.push_back(running); });
    clock.runReady();
    EXPECT_EQ(seen, std::vector<bool>{true});
    // Ten seconds is longer than the 5 s limit of a status poll, so this also shows that a waiting
    // watch is not cut off and sent again after that time.
    clock.advance(10s);
    ASSERT_EQ(engine.held().size(), 1u);
    // The watch carries the state the app last heard, which lets the host hold its answer until
    // the state differs from it.
    EXPECT_EQ(engine.calls().back().arguments, (EncodableValue(EncodableMap{{"running", true}})));
    engine.held().front()->RespondSuccess(EncodableValue(false));
    engine.held().clear();
    clock.runReady();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(engine.callsOf("isRunning"), 0u);
    // Three watches: the one answered at once, the held one answered with false, and a new one
    // sent after that change.
    EXPECT_EQ(engine.callsOf("watchStatus"), 3u);
}

TEST_F(V2RayChannelTest, StatusFeedPausesWhileAPollWaits) {
    engine.script("isRunning", {success(false), Hold{}, success(true)});
    std::vector<bool> seen;
    auto subscription =
        V2RayChannel::listenVpnStatus().listen([&](bool running) { seen.push_back(running); });
    // The poll at second 1 answers false, which is emitted although nothing came before it, and
    // the poll at second 2 is held.
    clock.advance(2s);
    ASSERT_EQ(engine.held().size(), 1u);
    // This reaches second 5, still inside the held poll's limit, which runs out at second 7. No
    // second poll may start while the first is open.
    clock.advance(3s);
    EXPECT_EQ(engine.callsOf("isRunning"), 2u);

    engine.held().front()->RespondSuccess(EncodableValue(true));
    engine.held().clear();
    clock.runReady();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // The pause is counted from the answer and not from when the poll was sent: the reply came at
    // second 5, so the next poll is due at second 6.
    clock.advance(999ms);
    EXPECT_EQ(engine.callsOf("isRunning"), 2u);
    clock.advance(1ms);
    EXPECT_EQ(engine.callsOf("isRunning"), 3u);
}

TEST_F(V2RayChannelTest, AStatusPollThatTimesOutCountsAsNotRunningAndTheFeedGoesOn) {
    engine.script("isRunning", {success(true), Hold{}, success(true)});
    std::vector<bool> seen;
    auto subscription =
        V2RayChannel::listenVpnStatus().listen([&](bool running) { seen.push_back(running); });
    clock.advance(2s);
    // The poll sent at second 2 expires at second 7 and is reported as false, which is a change
    // after the true of second 1.
    clock.advance(V2RayChannel::kStatusLimit);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    // The late true must not appear in the feed. The true that follows comes from a new poll, one
    // second after the timeout.
    engine.held().front()->RespondSuccess(EncodableValue(true));
    engine.held().clear();
    clock.runReady();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    clock.advance(1s);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(V2RayChannelTest, AListenerMayEndItsSubscriptionFromInside) {
    engine.script("isRunning", {success(true), success(false)});
    std::vector<bool> seen;
    // Declared before listen() so that the listener can refer to it. The assignment is complete
    // before the first event, because nothing is emitted until the clock moves.
    vorn::VpnStatusSubscription subscription;
    subscription = V2RayChannel::listenVpnStatus().listen([&](bool running) {
        seen.push_back(running);
        subscription.cancel();
    });
    // Five seconds leave room for further polls, but the cancel inside the first event must end
    // the feed, so the scripted false is never requested.
    clock.advance(5s);
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_EQ(engine.callsOf("isRunning"), 1u);
    EXPECT_FALSE(subscription.active());
}

}  // namespace
}  // namespace channel_test
