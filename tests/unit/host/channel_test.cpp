// Tests the engine channel "v2ray" as the app sees it: calls go through the real messenger and
// codec to the host's handler, which drives an engine whose files and tools are fakes in a
// temporary directory (see engine_fixture.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "embedder/messenger.h"
#include "host/v2ray_channel_linux.h"
#include "tests/support/channel_call.h"
#include "tests/support/engine_fixture.h"

using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;
using embedder::MethodResponse;

namespace engine_test {
namespace {

constexpr char kNonJson[] = "Linux start expects JSON config, but received non-JSON data";
constexpr char kNoHost[] = "could not extract server address from Xray config";

class ChannelTest : public EngineWorld {
  protected:
    void SetUp() override {
        // The channel log is written to the working directory.
        saved_cwd = g_get_current_dir();
        ASSERT_EQ(chdir(root.c_str()), 0);
        g_v2ray_engine = std::make_unique<V2RayEngineLinux>(options);
        register_v2ray_channel_linux(&messenger);
    }

    void TearDown() override {
        g_v2ray_engine.reset();
        ASSERT_EQ(chdir(saved_cwd), 0);
        g_free(saved_cwd);
    }

    MethodResponse Call(const std::string& method, const EncodableValue& args = {}) {
        return test_support::CallAndWait(app, method, args);
    }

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

    gchar* saved_cwd = nullptr;
    embedder::Messenger messenger;
    embedder::MethodChannel app{messenger, "v2ray",
                                std::make_shared<embedder::StandardMethodCodec>()};
};

TEST_F(ChannelTest, StartPicksItsConfigurationByTheArgumentRules) {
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
    auto read = [](const EncodableValue& args) {
        return ReadStartArguments(embedder::DecodeValue(embedder::EncodeValue(args)));
    };
    StartArguments mixed = read(EncodableMap{
        {"selected_apps", EncodableList{7, "firefox", EncodableValue(), 2.5, "code"}}});
    EXPECT_EQ(mixed.selected_apps, (std::vector<std::string>{"firefox", "code"}));
    EXPECT_EQ(mixed.apps_filter_mode, "allow");
    EXPECT_EQ(mixed.config, "");

    StartArguments text = read(EncodableMap{
        {"selected_apps", "firefox"}, {"apps_filter_mode", "exclude"}, {"config_data", "{}"}});
    EXPECT_TRUE(text.selected_apps.empty());
    EXPECT_EQ(text.apps_filter_mode, "exclude");
    EXPECT_EQ(text.config, "{}");

    EXPECT_EQ(read(EncodableMap{{"apps_filter_mode", 1}}).apps_filter_mode, "allow");
    EXPECT_TRUE(read(EncodableList{"firefox"}).selected_apps.empty());
}

TEST_F(ChannelTest, GetStringArgFallsBackToTheDefault) {
    const EncodableValue map = EncodableMap{{"k", "v"}, {"n", 1}};
    EXPECT_EQ(get_string_arg(map, "k", "d"), "v");
    EXPECT_EQ(get_string_arg(map, "n", "d"), "d");
    EXPECT_EQ(get_string_arg(map, "missing", "d"), "d");
    EXPECT_EQ(get_string_arg(EncodableValue("k"), "k", "d"), "d");
    EXPECT_EQ(get_string_arg(EncodableValue(), "k", ""), "");
}

TEST_F(ChannelTest, FreshEngineAnswersStatusQueries) {
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")), EncodableValue(""));
    EXPECT_EQ(test_support::SuccessValue(Call("isRunning")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("status")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("getXrayLastError")), EncodableValue(""));

    WriteFile(options.paths.xray_error_log_path, "xray: bad uuid\n");
    EXPECT_EQ(test_support::SuccessValue(Call("getXrayLastError")),
              EncodableValue("xray: bad uuid\n"));
}

TEST_F(ChannelTest, FailedTunnelCheckRepliesFalseAndClearsTheLastResponse) {
    EXPECT_EQ(test_support::SuccessValue(Call("stop")), EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")),
              EncodableValue("xray already stopped"));
    EXPECT_EQ(test_support::SuccessValue(Call("checkLinuxTunnel")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")), EncodableValue(""));

    const std::string log = ReadFile(Path("runner_native_linux.log"));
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
    EXPECT_EQ(ErrorMessage(Call("start", args), "START_FAILED"), "xray is already running");
    EXPECT_EQ(test_support::SuccessValue(Call("stop")), EncodableValue(true));
    EXPECT_EQ(test_support::SuccessValue(Call("isRunning")), EncodableValue(false));
    EXPECT_EQ(test_support::SuccessValue(Call("getLastNativeResponse")),
              EncodableValue("xray stopped on Linux"));
}

TEST_F(ChannelTest, OtherNamesAreNotImplemented) {
    for (const char* method : {"Start", "STOP", "isrunning", "IsRunning", "Status",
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

    EXPECT_EQ(ReadFile(Path("helper.calls")),
              "stop 0.0.0.0\nstart 203.0.113.7\nstop 203.0.113.7\n");
    const int xray = std::stoi(ReadFile(Path("xray.pid")));
    EXPECT_EQ(kill(xray, 0), -1) << "xray outlived the host";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ChannelTest, SecondRegistrationKeepsTheEngine) {
    V2RayEngineLinux* engine = g_v2ray_engine.get();
    embedder::Messenger other;
    register_v2ray_channel_linux(&other);
    EXPECT_EQ(g_v2ray_engine.get(), engine);
}

}  // namespace
}  // namespace engine_test
