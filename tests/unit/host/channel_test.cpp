// Tests the engine channel "v2ray" as the app sees it: calls go through the real messenger and
// codec to the host's handler, which drives an engine whose files and tools are fakes in a
// temporary directory (see engine_fixture.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "embedder/messenger.h"
#include "host/dns_outlook_query.h"
#include "host/v2ray_channel_linux.h"
#include "tests/support/channel_call.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/main_loop_wait.h"

using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;
using embedder::MethodResponse;

namespace engine_test {
namespace {

// The tests compare these texts exactly, so a change of wording in the engine has to be made here
// as well.
constexpr char kNonJson[] = "Linux start expects JSON config, but received non-JSON data";
constexpr char kNoHost[] = "could not extract server address from Xray config";

// The engine under test is the global g_v2ray_engine, built from the fixture's options and served
// through this fixture's messenger; tests talk to it through app. An engine gets its options when
// it is built, so a test that changes them afterwards has to call ReplaceEngine.
class ChannelTest : public EngineWorld {
  protected:
    void SetUp() override {
        // The channel log is written to the working directory.
        saved_cwd = g_get_current_dir();
        ASSERT_EQ(chdir(root.c_str()), 0);
        ReplaceEngine();
    }

    // A new engine with the current options, served by the channel.
    void ReplaceEngine() {
        // The engine has to be in place before the registration. Registering keeps an engine that
        // already exists, so this one, with its fake paths, is the one the channel serves.
        g_v2ray_engine = std::make_unique<V2RayEngineLinux>(options);
        register_v2ray_channel_linux(&messenger);
    }

    void TearDown() override {
        // The engine is a global and would otherwise outlive the test, together with paths into
        // this test's directory. It goes while the working directory is still the temporary one.
        g_v2ray_engine.reset();
        ASSERT_EQ(chdir(saved_cwd), 0);
        g_free(saved_cwd);
    }

    // Without arguments the call carries a null value, the same as an app that passes none.
    MethodResponse Call(const std::string& method, const EncodableValue& args = {}) {
        return test_support::CallAndWait(app, method, args);
    }

    // Checks the code and the absence of details, then hands back the message for the caller to
    // compare. Any other kind of reply gives an empty optional, which equals no string, so the
    // caller's comparison fails too instead of reading a missing error.
    static std::optional<std::string> ErrorMessage(const MethodResponse& response,
                                                   const std::string& code) {
        const auto* error = std::get_if<embedder::MethodError>(&response);
        if (error == nullptr) {
            ADD_FAILURE() << "expected an error reply";
            return std::nullopt;
        }
        EXPECT_EQ(error->code, code);
        EXPECT_TRUE(error->details.is_null());
        return error->message;
    }

    // Owned by the fixture: g_get_current_dir allocates it and TearDown releases it with g_free.
    gchar* saved_cwd = nullptr;
    embedder::Messenger messenger;
    embedder::MethodChannel app{messenger, "v2ray",
                                std::make_shared<embedder::StandardMethodCodec>()};
};

TEST_F(ChannelTest, StartPicksItsConfigurationByTheArgumentRules) {
    // The two messages tell which text was chosen: "{" passes as JSON but names no host, while
    // other texts are refused as non-JSON. A string under "config_data" wins over "config" even
    // when it is not JSON. A number there is passed over, so {5, "{"} ends in the no-host message.
    // With no usable string, or arguments that are not a map, the configuration counts as
    // non-JSON.
    const std::pair<EncodableValue, std::string> cases[] = {
        {EncodableValue(), kNonJson},
        {EncodableValue(EncodableList{"{"}), kNonJson},
        {EncodableValue("{"), kNonJson},
        {EncodableMap{{"config", "{"}}, kNoHost},
        {EncodableMap{{"config_data", "{"}, {"config", "not json"}}, kNoHost},
        {EncodableMap{{"config_data", "not json"}, {"config", "{"}}, kNonJson},
        {EncodableMap{{"config_data", 5}, {"config", "{"}}, kNoHost},
        {EncodableMap{{"config_data", EncodableValue()}}, kNonJson},
    };
    for (const auto& [args, message] : cases) {
        EXPECT_EQ(ErrorMessage(Call("start", args), "START_FAILED"), message);
    }
    const std::string log = ReadFile(Path("runner_native_linux.log"));
    EXPECT_NE(log.find("[LINUX CHANNEL] start requested\n[LINUX CHANNEL] start result = false\n"),
              std::string::npos);
}

TEST_F(ChannelTest, StartArgumentsAfterTheCodec) {
    // A round trip through the codec gives ReadStartArguments the value types it meets in a real
    // call, without involving the engine.
    auto read = [](const EncodableValue& args) {
        return ReadStartArguments(embedder::DecodeValue(embedder::EncodeValue(args)));
    };
    StartArguments mixed = read(EncodableMap{
        {"selected_apps", EncodableList{7, "firefox", EncodableValue(), 2.5, "code"}}});
    // Entries that are not strings are skipped one by one and the rest keep their order; they do
    // not spoil the whole list.
    EXPECT_EQ(mixed.selected_apps, (std::vector<std::string>{"firefox", "code"}));
    EXPECT_EQ(mixed.apps_filter_mode, "allow");
    EXPECT_EQ(mixed.config, "");

    StartArguments text = read(EncodableMap{
        {"selected_apps", "firefox"}, {"apps_filter_mode", "exclude"}, {"config_data", "{}"}});
    // A bare string is not taken as a list of one: "firefox" selects no app at all.
    EXPECT_TRUE(text.selected_apps.empty());
    EXPECT_EQ(text.apps_filter_mode, "exclude");
    EXPECT_EQ(text.config, "{}");

    // A value of the wrong type counts as absent, so the number 1 gives the default "allow" and
    // not an error.
    EXPECT_EQ(read(EncodableMap{{"apps_filter_mode", 1}}).apps_filter_mode, "allow");
    EXPECT_TRUE(read(EncodableList{"firefox"}).selected_apps.empty());
}

TEST_F(ChannelTest, GetStringArgFallsBackToTheDefault) {
    const EncodableValue map = EncodableMap{{"k", "v"}, {"n", 1}};
    EXPECT_EQ(get_string_arg(map, "k", "d"), "v");
    // The default stands in for a wrong type as well as for a missing key, and below also for
    // arguments that are not a map.
    EXPECT_EQ(get_string_arg(map, "n", "d"), "d");
    EXPECT_EQ(get_string_arg(map, "missing", "d"), "d");
    EXPECT_EQ(get_string_arg(EncodableValue("k"), "k", "d"), "d");
    EXPECT_EQ(get_string_arg(EncodableValue(), "k", ""), "");
}

TEST_F(ChannelTest, CheckSetupAnswersEachPieceAtOnce) {
    // The fixture's helper is the user's own file: never the installed one.
    const EncodableValue reply = test_support::SuccessValue(Call("checkSetup"));
    const auto* map = reply.get_if<EncodableMap>();
    ASSERT_NE(map, nullptr);
    for (const char* key :
         {"xray_ready", "nftables_ready", "helper_ready", "in_group", "group_pending_login"}) {
        ASSERT_NE(map->find(key), nullptr) << key;
        EXPECT_NE(map->find(key)->get_if<bool>(), nullptr) << key;
    }
    EXPECT_EQ(*map->find("helper_ready"), EncodableValue(false));
    // The helper is missing, so there is something to run; every command is a text.
    const auto* commands = map->find("fix_commands")->get_if<embedder::EncodableList>();
    ASSERT_NE(commands, nullptr);
    ASSERT_FALSE(commands->empty());
    for (const EncodableValue& command : *commands) {
        EXPECT_NE(command.get_if<std::string>(), nullptr);
    }
}

// The helper's word on DNS, asked from the main loop: a helper that knows the verb, one from
// before it, one that cannot be run and one that never answers all give an answer in time.
TEST_F(ChannelTest, DnsOutlookIsAskedWithoutBlockingTheLoop) {
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::string> mode;
        bool blocked;
    };
    const Case cases[] = {
        {"resolved", "echo dns_mode=resolved", "resolved", false},
        {"locked file", "printf 'dns_mode=direct\\ndns_blocked=immutable\\n'", "direct", true},
        {"older helper", "echo 'usage: route_helper start <server_host>' >&2; exit 1", std::nullopt,
         false},
        {"never answers", "exec /bin/sleep 3", std::nullopt, false},
    };
    const ChildEnvironment environment({"PATH=/usr/bin:/bin"});
    for (const Case& c : cases) {
        Script(Path("outlook-helper"), "echo \"$*\" > '" + Path("outlook.args") + "'\n" + c.body);
        std::optional<std::optional<route_helper_call::DnsOutlook>> answer;
        QueryDnsOutlook(Path("outlook-helper"), environment, 500,
                        [&answer](std::optional<route_helper_call::DnsOutlook> outlook) {
                            answer = std::move(outlook);
                        });
        ASSERT_TRUE(vorn::test_service::runLoopUntil([&answer] { return answer.has_value(); }))
            << c.what;
        ASSERT_EQ(answer->has_value(), c.mode.has_value()) << c.what;
        if (c.mode) {
            EXPECT_EQ((*answer)->mode, *c.mode) << c.what;
            EXPECT_EQ((*answer)->blocked, c.blocked) << c.what;
        }
        EXPECT_EQ(ReadFile(Path("outlook.args")), "dns-mode\n") << c.what;
    }
    std::optional<std::optional<route_helper_call::DnsOutlook>> missing;
    QueryDnsOutlook(Path("no-such-helper"), environment, 500,
                    [&missing](auto outlook) { missing = std::move(outlook); });
    ASSERT_TRUE(vorn::test_service::runLoopUntil([&missing] { return missing.has_value(); }));
    EXPECT_FALSE(missing->has_value());
}

// With the installed helper's answer the setup check names the DNS mode, and a locked
// /etc/resolv.conf keeps the machine from being ready, with the command that unlocks it. Root
// stands in for the setup (a root-owned helper is the installed one for root).
TEST_F(ChannelTest, CheckSetupNamesTheDnsModeAndWhatBlocksIt) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root: only a root-owned helper counts as installed";
    }
    const std::pair<std::string, bool> cases[] = {
        {"dns_mode=networkmanager\\n", false},
        {"dns_mode=direct\\ndns_blocked=immutable\\n", true},
    };
    for (const auto& [outlook, blocked] : cases) {
        FakeHelper(0, HelperDnsScript("direct", outlook));
        const EncodableValue reply = test_support::SuccessValue(Call("checkSetup"));
        const auto* map = reply.get_if<EncodableMap>();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(*map->find("helper_ready"), EncodableValue(true));
        EXPECT_EQ(*map->find("dns_mode"), EncodableValue(blocked ? "direct" : "networkmanager"));
        EXPECT_EQ(*map->find("dns_blocked"), EncodableValue(blocked));
        const auto* commands = map->find("fix_commands")->get_if<EncodableList>();
        ASSERT_NE(commands, nullptr);
        const bool unlocks =
            std::find(commands->begin(), commands->end(),
                      EncodableValue("sudo chattr -ia /etc/resolv.conf")) != commands->end();
        EXPECT_EQ(unlocks, blocked);
    }
}

// While a session writes /etc/resolv.conf itself, a file renamed over it (as NetworkManager
// writes it) makes the engine ask the helper for the tunnel's file again; a burst of renames is
// answered a few times, not once per rename; nothing is asked once the session has ended, nor
// in a mode where the file is another program's.
TEST_F(ChannelTest, ReplacedResolvConfIsAssertedAgainInTheDirectModeOnly) {
    const EncodableMap start{{"config_data", ConfigFor("203.0.113.7")}};
    const std::string resolv_conf = options.paths.resolv_conf_path;
    WriteFile(resolv_conf, "nameserver 1.1.1.1\n");
    int renames = 0;
    const auto replace = [&] {
        WriteFile(resolv_conf + ".tmp", "nameserver 192.0.2.1\n");
        ASSERT_EQ(rename((resolv_conf + ".tmp").c_str(), resolv_conf.c_str()), 0);
        ++renames;
    };
    const auto reasserts = [this] {
        const std::string calls = ReadFile(Path("helper.calls"));
        int count = 0;
        for (std::size_t at = calls.find("dns-reassert 203.0.113.7\n"); at != std::string::npos;
             at = calls.find("dns-reassert 203.0.113.7\n", at + 1)) {
            ++count;
        }
        return count;
    };

    WorldWhereStartSucceeds();
    FakeHelper(0, HelperDnsScript("direct"));
    EXPECT_EQ(test_support::SuccessValue(Call("start", start)), EncodableValue(true));
    // One look as the watch begins: the file may have changed since the helper wrote it.
    ASSERT_TRUE(vorn::test_service::runLoopUntil([&] { return reasserts() == 1; }));
    vorn::test_service::runLoopFor(std::chrono::milliseconds(300));
    replace();
    ASSERT_TRUE(vorn::test_service::runLoopUntil([&] { return reasserts() == 2; }));
    for (int i = 0; i < 40; ++i) {
        replace();
        vorn::test_service::runLoopFor(std::chrono::milliseconds(20));
    }
    vorn::test_service::runLoopFor(std::chrono::milliseconds(500));
    const int after_burst = reasserts();
    EXPECT_GE(after_burst, 3) << "the burst was not followed";
    EXPECT_LE(after_burst, 10) << "more than ten requests within five seconds";
    // The engine may still be answering the last one.
    ASSERT_TRUE(vorn::test_service::runLoopUntil([&] {
        return ReadFile(Path("runner_native_linux.log")).find("DNS reassert result = true") !=
               std::string::npos;
    }));
    EXPECT_EQ(test_support::SuccessValue(Call("stop")), EncodableValue(true));
    const int at_stop = reasserts();
    replace();
    vorn::test_service::runLoopFor(std::chrono::milliseconds(500));
    EXPECT_EQ(reasserts(), at_stop) << "asked again after the session ended";

    FakeHelper(0, HelperDnsScript("networkmanager"));
    g_unlink(Path("helper.calls").c_str());
    EXPECT_EQ(test_support::SuccessValue(Call("start", start)), EncodableValue(true));
    replace();
    vorn::test_service::runLoopFor(std::chrono::milliseconds(500));
    EXPECT_EQ(reasserts(), 0) << "the file is NetworkManager's in this mode";
    EXPECT_EQ(test_support::SuccessValue(Call("stop")), EncodableValue(true));
    EXPECT_GT(renames, 40);
}

// The user and group look-ups may wait for a directory service (NSS over LDAP or sssd): the
// check runs off the main loop, which goes on turning meanwhile. The look-ups here wait until
// the main loop has run a callback of its own (for at most 10 s), and note whether it did.
TEST_F(ChannelTest, CheckSetupLooksUpOffTheMainLoop) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable turned;
        bool loop_turned = false;
        bool looked_up_while_turning = false;
        std::thread::id looked_up_on;
    };
    auto gate = std::make_shared<Gate>();
    options.read_setup_facts = [gate](const std::string& xray, const std::string& helper,
                                      const std::string& nft) {
        std::unique_lock lock(gate->mutex);
        gate->looked_up_on = std::this_thread::get_id();
        gate->looked_up_while_turning = gate->turned.wait_for(lock, std::chrono::seconds(10),
                                                              [&] { return gate->loop_turned; });
        return GatherSetupFacts(xray, helper, nft);
    };
    ReplaceEngine();

    std::optional<MethodResponse> reply;
    app.InvokeMethod("checkSetup", {}, [&reply](MethodResponse response) { reply = response; });
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* seen = static_cast<Gate*>(data);
            {
                std::lock_guard lock(seen->mutex);
                seen->loop_turned = true;
            }
            seen->turned.notify_all();
            return G_SOURCE_REMOVE;
        },
        gate.get());
    // Until the idle callback has run, too: it must not outlive the gate.
    const auto done = [&] {
        std::lock_guard lock(gate->mutex);
        return reply && gate->loop_turned;
    };
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
    }

    EXPECT_TRUE(gate->looked_up_while_turning) << "the main loop stood still during the look-ups";
    EXPECT_NE(gate->looked_up_on, std::this_thread::get_id());
    const EncodableValue answer = test_support::SuccessValue(*reply);
    ASSERT_NE(answer.get_if<EncodableMap>(), nullptr);
    EXPECT_EQ(*answer.get_if<EncodableMap>()->find("helper_ready"), EncodableValue(false));
}

TEST_F(ChannelTest, FreshEngineAnswersStatusQueries) {
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")), EncodableValue(""));
    EXPECT_EQ(test_support::SuccessValue(Call("isRunning")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("status")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("getXrayLastError")), EncodableValue(""));

    // The text is written behind the engine's back: with no error recorded, the answer is read
    // from xray's log file at the time of the call.
    WriteFile(options.paths.xray_error_log_path, "xray: bad uuid\n");
    EXPECT_EQ(test_support::SuccessValue(Call("getXrayLastError")),
              EncodableValue("xray: bad uuid\n"));
}

TEST_F(ChannelTest, FailedTunnelCheckRepliesFalseAndClearsTheLastResponse) {
    // Stopping a fresh engine succeeds and leaves a text in the last response, which gives the
    // failed check below something to clear.
    EXPECT_EQ(test_support::SuccessValue(Call("stop")), EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")),
              EncodableValue("xray already stopped"));
    EXPECT_EQ(test_support::SuccessValue(Call("checkLinuxTunnel")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")), EncodableValue(""));

    const std::string log = ReadFile(Path("runner_native_linux.log"));
    // The whole log is compared, which also shows that the tunnel check and the queries write no
    // lines to it.
    EXPECT_EQ(log, "[LINUX CHANNEL] stop requested\n[LINUX CHANNEL] stop result = true\n");
}

TEST_F(ChannelTest, StartAndStopServedEndToEnd) {
    WorldWhereStartSucceeds();
    EncodableMap args{{"config_data", ConfigFor("203.0.113.7")},
                      {"apps_filter_mode", "allow"},
                      {"selected_apps", EncodableList{}}};
    EXPECT_EQ(test_support::SuccessValue(Call("start", args)), EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(Call("isRunning")), EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(Call("status")), EncodableValue(true));
    // The refused second start leaves the first one running: the stop that follows still finds an
    // xray to end.
    EXPECT_EQ(ErrorMessage(Call("start", args), "START_FAILED"), "xray is already running");
    EXPECT_EQ(test_support::SuccessValue(Call("stop")), EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(Call("isRunning")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")),
              EncodableValue("xray stopped on Linux"));
}

// The window must stay live while the engine works (here xray's settle), and the app must see
// exactly what it saw when every call was answered in turn on the main loop.
TEST_F(ChannelTest, EngineWorkLeavesTheMainLoopTurningAndIsAnsweredInOrder) {
    FakeHelper(0);
    Script(Path("tools/curl"), "exit 0");
    XrayThatRuns();
    WriteFile(options.paths.tun_sysfs_path, "");
    // The engine's settle and its wait for the interface, with the start not yet answered.
    options.waits.xray_settle_ms = 1500;
    ReplaceEngine();

    // Ticks of a main-loop timer while xray runs and the start is not yet answered.
    std::vector<std::string> answered;
    struct Watch {
        std::string launched;
        const std::vector<std::string>* answered;
        int ticks = 0;
    } watch{Path("xray.args"), &answered};
    guint timer = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* seen = static_cast<Watch*>(data);
            if (g_file_test(seen->launched.c_str(), G_FILE_TEST_EXISTS) &&
                seen->answered->size() < 3) {
                ++seen->ticks;
            }
            return G_SOURCE_CONTINUE;
        },
        &watch);
    std::map<std::string, MethodResponse> replies;
    auto send = [&](const std::string& method, const EncodableValue& args = {}) {
        app.InvokeMethod(method, args, [&, method](MethodResponse response) {
            answered.push_back(method);
            replies.emplace(method, std::move(response));
        });
    };
    send("start", EncodableMap{{"config_data", ConfigFor("203.0.113.7")}});
    send("checkLinuxTunnel");
    send("stop");
    send("isRunning");
    send("getLastNativeResponse");
    while (answered.size() < 5) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(timer);

    EXPECT_GT(watch.ticks, 0) << "the main loop stood still while the engine waited";
    // The queries get the answers they would have had just before the start began; the engine's
    // own work is answered in the order it was asked for.
    EXPECT_EQ(answered, (std::vector<std::string>{"isRunning", "getLastNativeResponse", "start",
                                                  "checkLinuxTunnel", "stop"}));
    EXPECT_EQ(test_support::SuccessValue(replies.at("isRunning")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(replies.at("getLastNativeResponse")), EncodableValue(""));
    EXPECT_EQ(test_support::SuccessValue(replies.at("start")), EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(replies.at("checkLinuxTunnel")), EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(replies.at("stop")), EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")),
              EncodableValue("xray stopped on Linux"));
    EXPECT_EQ(ReadFile(Path("runner_native_linux.log")),
              "[LINUX CHANNEL] start requested\n[LINUX CHANNEL] stop requested\n"
              "[LINUX CHANNEL] start result = true\n[LINUX CHANNEL] stop result = true\n");
}

// A program started with SIGCHLD ignored (the disposition survives exec) has its children reaped
// by the kernel the moment they end: xray goes on SIGTERM, but the engine can never collect it,
// and says so at once: its exit is seen on its pidfd, and no wait can collect it.
TEST_F(ChannelTest, StopThatCannotCollectXrayRepliesStopFailed) {
    WorldWhereStartSucceeds();
    FakeXray("echo $$ > '" + Path("xray.pid") + "'\nexec /bin/sleep 60");
    options.waits.helper_limit_s = 1;
    options.waits.helper_grace_ms = 0;
    options.waits.sigterm_wait_ms = 400;
    options.waits.sigkill_wait_ms = 200;
    ReplaceEngine();
    EncodableMap args{{"config_data", ConfigFor("203.0.113.7")}};
    ASSERT_EQ(test_support::SuccessValue(Call("start", args)), EncodableValue(true));

    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &saved);
    std::optional<MethodResponse> stopped;
    app.InvokeMethod("stop", {}, [&stopped](MethodResponse reply) { stopped = reply; });
    while (!stopped) {
        g_main_context_iteration(nullptr, TRUE);
    }
    sigaction(SIGCHLD, &saved, nullptr);

    EXPECT_EQ(ErrorMessage(*stopped, "STOP_FAILED"), "failed to stop xray process");
    EXPECT_EQ(test_support::SuccessValue(Call("isRunning")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")), EncodableValue(""));
    const std::string log = ReadFile(options.paths.engine_log_path);
    EXPECT_NE(log.find("[LINUX V2RAY] process still alive, sending SIGKILL\n"
                       "[LINUX V2RAY] ERROR failed to stop xray process\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(Path("runner_native_linux.log")).find("[LINUX CHANNEL] stop result = false"),
              std::string::npos);
}

// The block settings of "start" and "stop" reach the route helper's command line; absent keys
// and keys of another type take their defaults.
TEST_F(ChannelTest, StartAndStopCarryTheBlockSettings) {
    WorldWhereStartSucceeds();
    const std::string config = ConfigFor("203.0.113.7");
    struct Case {
        EncodableMap start;
        EncodableValue stop;
        std::string calls;
    };
    const Case cases[] = {
        {{{"config_data", config},
          {"block_traffic", true},
          {"allow_local_network", false},
          {"api_host", "api.example.net"}},
         EncodableMap{{"keep_blocking", true}},
         "block 203.0.113.7 --allow-host api.example.net --no-local-network\n"
         "start 203.0.113.7 --allow-host api.example.net --no-local-network\n"
         "stop 203.0.113.7 --keep-blocking\n"},
        // The block the stop before kept is the engine's to take over first.
        {{{"config_data", config}, {"block_traffic", true}, {"api_host", ""}},
         EncodableValue(),
         "stop 203.0.113.7 --keep-blocking\nblock 203.0.113.7\nstart 203.0.113.7\n"
         "stop 203.0.113.7\n"},
        {{{"config_data", config}, {"block_traffic", "yes"}, {"allow_local_network", 0}},
         EncodableMap{{"keep_blocking", "yes"}},
         "start 203.0.113.7 --no-block\nstop 203.0.113.7\n"},
    };
    for (const auto& [start, stop, calls] : cases) {
        g_unlink(Path("helper.calls").c_str());
        EXPECT_EQ(test_support::SuccessValue(Call("start", start)), EncodableValue(true));
        EXPECT_EQ(test_support::SuccessValue(Call("stop", stop)), EncodableValue(true));
        EXPECT_EQ(ReadFile(Path("helper.calls")), calls);
    }
}

TEST_F(ChannelTest, RepairRunsTheHelpersRepair) {
    FakeHelper(0);
    EXPECT_EQ(test_support::SuccessValue(Call("repair")), EncodableValue(true));
    EXPECT_EQ(ReadFile(Path("helper.calls")), "repair\n");
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")),
              EncodableValue("route state repaired on Linux"));

    FakeHelper(14);
    EXPECT_EQ(ErrorMessage(Call("repair"), "REPAIR_FAILED"),
              "route helper failed with exit code 14: another session on this computer holds "
              "the network routes");
    EXPECT_EQ(ReadFile(Path("runner_native_linux.log")),
              "[LINUX CHANNEL] repair requested\n[LINUX CHANNEL] repair result = true\n"
              "[LINUX CHANNEL] repair requested\n[LINUX CHANNEL] repair result = false\n");
}

// "isRunning" answers false as soon as xray has ended by itself, not only after a stop.
TEST_F(ChannelTest, XrayThatExitsByItselfReadsAsNotRunning) {
    WorldWhereStartSucceeds();
    FakeXray(": > '" + Path("xray.up") + "'\nwhile [ -e '" + Path("xray.up") +
             "' ]; do /bin/sleep 0.05; done\nexit 3");
    ReplaceEngine();
    ASSERT_EQ(test_support::SuccessValue(
                  Call("start", EncodableMap{{"config_data", ConfigFor("203.0.113.7")}})),
              EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(Call("isRunning")), EncodableValue(true));
    g_unlink(Path("xray.up").c_str());
    EncodableValue running(true);
    for (int attempt = 0; attempt < 200 && running == EncodableValue(true); ++attempt) {
        g_usleep(50000);
        running = test_support::SuccessValue(Call("isRunning"));
    }
    EXPECT_EQ(running, EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("status")), EncodableValue(false));
}

// "watchStatus" answers at once what differs from the caller's view (or when it has none), and
// otherwise waits for the change: here xray's exit, which the host sees on its pidfd. Nobody
// polls meanwhile, and the host's own limit (30 s) is far beyond the wait here, so the answer
// can only have come from that event.
TEST_F(ChannelTest, WatchStatusAnswersWhenXrayExits) {
    WorldWhereStartSucceeds();
    FakeXray(": > '" + Path("xray.up") + "'\nwhile [ -e '" + Path("xray.up") +
             "' ]; do /bin/sleep 0.05; done\nexit 3");
    ReplaceEngine();
    EXPECT_EQ(test_support::SuccessValue(Call("watchStatus")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("watchStatus", EncodableMap{{"running", true}})),
              EncodableValue(false));
    ASSERT_EQ(test_support::SuccessValue(
                  Call("start", EncodableMap{{"config_data", ConfigFor("203.0.113.7")}})),
              EncodableValue(true));

    std::optional<MethodResponse> watched;
    app.InvokeMethod("watchStatus", EncodableMap{{"running", true}},
                     [&watched](MethodResponse reply) { watched = std::move(reply); });
    for (int round = 0; round < 20; ++round) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_FALSE(watched) << "nothing changed yet";
    g_unlink(Path("xray.up").c_str());
    const gint64 give_up = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!watched && g_get_monotonic_time() < give_up) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    ASSERT_TRUE(watched) << "the exit was not reported";
    EXPECT_EQ(test_support::SuccessValue(*watched), EncodableValue(false));
}

TEST_F(ChannelTest, OtherNamesAreNotImplemented) {
    for (const char* method : {"Start", "STOP", "Repair", "isrunning", "IsRunning", "Status",
                               "checklinuxtunnel", "getXrayLastError ", "", "unknown"}) {
        EXPECT_TRUE(std::holds_alternative<embedder::MethodNotImplemented>(Call(method)))
            << '"' << method << '"';
    }
}

// The engine lives until static destruction; a process that exits normally must not leave
// xray running or the routes pointed at the tunnel.
TEST_F(ChannelTest, ProcessExitStopsXrayAndRestoresTheRoutes) {
    WorldWhereStartSucceeds();
    FakeXray("echo $$ > '" + Path("xray.pid") + "'\nexec /bin/sleep 60");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool started = g_v2ray_engine->Start(ConfigFor("203.0.113.7"), "allow", {});
        std::exit(started ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "start failed in the child";

    EXPECT_EQ(ReadFile(Path("helper.calls")), "start 203.0.113.7 --no-block\nstop 203.0.113.7\n");
    const int xray = std::stoi(ReadFile(Path("xray.pid")));
    EXPECT_EQ(kill(xray, 0), -1) << "xray outlived the host";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ChannelTest, SecondRegistrationKeepsTheEngine) {
    V2RayEngineLinux* engine = g_v2ray_engine.get();
    embedder::Messenger other;
    // Registering on another messenger must neither replace nor rebuild the engine, as that would
    // drop the state of a running xray.
    register_v2ray_channel_linux(&other);
    EXPECT_EQ(g_v2ray_engine.get(), engine);
}

}  // namespace
}  // namespace engine_test
