// Tests the app's logging as the app uses it: lines handed to the sink (captured by a test
// sink), what reaches standard output and error (captured by GoogleTest's fd redirection), the
// hooks installed by installAppLogging(), the masking of secrets on the way out, and the
// unmasked view that secret scans read.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/guarded_zone.h"
#include "app/core/task_scope.h"
#include "app/core/testing/run_task.h"
#include "app/utils/app_logger.h"
#include "app/utils/console_print.h"
#include "app/utils/log_hooks.h"
#include "app/utils/log_lines.h"
#include "app/utils/log_redaction.h"
#include "app/utils/log_safely.h"
#include "app/utils/testing/log_capture.h"

namespace vorn {
namespace {

using core::testing::runTask;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

const std::string kClientId = "5f0c2b1e-9a4d-4c6e-8b7a-1d2e3f405162";
const std::string kDeviceUid = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string kToken =
    "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk";

class LoggingTest : public ::testing::Test {
  protected:
    void SetUp() override { installAppLogging(); }
    void TearDown() override {
        setConsolePrinter({});
        core::setZoneLogger({});
    }

    testing::LogCapture log;
};

TEST(LogRedactionTest, MasksSecretsAndLeavesOrdinaryTextAlone) {
    const std::pair<std::string, std::string> cases[] = {
        {"client " + kClientId + " rejected", "client 5f0c**** rejected"},
        {"Device UID saved: " + kDeviceUid, "Device UID saved: 9f86****"},
        {"Device UID saved: fallback_" + kDeviceUid, "Device UID saved: fallback_9f86****"},
        {"machine 0123456789ABCDEF0123456789abcdef.", "machine 0123****."},
        {"Authorization: Bearer abc.def-123", "Authorization: Bearer ****"},
        {"token " + kToken + " expired", "token eyJh**** expired"},
        {R"({"email":"a@example.com","password":"hunter2 2","remember":true})",
         R"({"email":"a@example.com","password":"****","remember":true})"},
        {R"({"accessToken": "opaque", "refresh_token":'x'})",
         R"({"accessToken": "****", "refresh_token":'****'})"},
        {"POST /login?password=hunter2&email=a", "POST /login?password=****&email=a"},
        {R"({"password":"a\"b c","next":1})", R"({"password":"****","next":1})"},
        {R"({"tokens":["t1","t2"]})", R"({"tokens":["****","t2"]})"},
        {"AuthService POST /api/auth/login status=401",
         "AuthService POST /api/auth/login status=401"},
        {"V2RayChannel stopVpn failed: code=VpnChannelErrorCode.timeout",
         "V2RayChannel stopVpn failed: code=VpnChannelErrorCode.timeout"},
        {"route via 2001:db8::1 and deadbeef", "route via 2001:db8::1 and deadbeef"},
        {"", ""},
    };
    for (const auto& [text, masked] : cases) {
        EXPECT_EQ(redactSecrets(text), masked) << text;
    }
}

// The admin-specific masks are exact: other keys that end in "code" stay readable.
TEST(LogRedactionTest, AnAnswerForALogLosesCodesKeysAndAddressesButKeepsTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"code":"AB12","country_code":"DE","error_code":7})",
         R"({"code":"****","country_code":"DE","error_code":7})"},
        {R"({"ssh_key":"-----BEGIN\n\"x\"","ssh_password":"p","ssh_user":"root"})",
         R"({"ssh_key":"****","ssh_password":"****","ssh_user":"root"})"},
        {"mail ann.lee+vpn@mail.example.com or root@localhost now", "mail **** or **** now"},
        {"The code field is required.", "The code field is required."},
        {std::string(2000, 'q'), std::string(1024, 'q') + "…"},
        {"", ""},
    };
    for (const auto& [answer, logged] : cases) {
        EXPECT_EQ(loggableAnswer(answer), logged) << answer;
    }
}

TEST_F(LoggingTest, ConsolePrintsReachTheConsoleAndTheSinkWithSecretsMasked) {
    CaptureStdout();
    CaptureStderr();
    consolePrint("Device UID saved: " + kDeviceUid);
    consolePrint("");
    consolePrint("Internet watchdog: inside VPN start grace window");
    const std::string out = GetCapturedStdout();
    const std::string err = GetCapturedStderr();

    EXPECT_EQ(out,
              "Device UID saved: 9f86****\n\nInternet watchdog: inside VPN start grace window\n");
    EXPECT_EQ(err, "");
    // The empty print reached the console only.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "DEBUG: Device UID saved: 9f86****",
                               "DEBUG: Internet watchdog: inside VPN start grace window"}));
}

TEST_F(LoggingTest, SecretScansReadTheLineBeforeTheMaskingHidesIt) {
    const std::string line =
        R"(POST /api/login body {"password":"hunter2"} token )" + kToken + " client " + kClientId;
    CaptureStdout();
    runTask(AppLogger::log(line));
    consolePrint(line);
    const std::string out = GetCapturedStdout();

    // What leaves the app is masked, so a scan of it would find none of the three secrets...
    ASSERT_EQ(log.lines().size(), 2u);
    for (const std::string& secret : {std::string("hunter2"), kToken, kClientId}) {
        EXPECT_EQ(log.lines()[0].find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.lines()[1].find(secret), std::string::npos) << secret;
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    }
    // ...while the scan reads the lines as they were handed over, each secret still in them.
    EXPECT_EQ(log.unmaskedLines(), (std::vector<std::string>{line, "DEBUG: " + line}));
}

TEST_F(LoggingTest, AFailingSinkPrintsOneFallbackOnlyWhenAsked) {
    AppLogger::setSink([](const std::string&) { throw std::runtime_error("disk full"); });

    CaptureStdout();
    runTask(_logSafely("RootDecider._initAuth failed: " + kClientId));
    runTask(_logSafely("dropped quietly", false));
    consolePrint("still printed");
    const std::string out = GetCapturedStdout();

    EXPECT_EQ(out.rfind("Logging failed: disk full\n", 0), 0u) << out;
    const std::string tail =
        "\nOriginal message: RootDecider._initAuth failed: 5f0c****\nstill printed\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out.find("Logging failed", 1), std::string::npos);
    EXPECT_EQ(out.find("dropped quietly"), std::string::npos);
}

core::Task<void> failsUnwatched() {
    throw std::runtime_error("nobody awaited this");
    co_return;
}

TEST_F(LoggingTest, UncaughtFailuresAreLoggedAndTheAppGoesOn) {
    CaptureStdout();
    core::spawn(failsUnwatched());
    EXPECT_TRUE(reportPlatformError(std::make_exception_ptr(std::runtime_error("from GLib"))));
    reportFrameworkError(std::make_exception_ptr(std::logic_error("bad layout " + kToken)));
    const std::string out = GetCapturedStdout();

    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0].rfind("ZONE_ERROR: nobody awaited this\n", 0), 0u);
    EXPECT_EQ(log.lines()[1].rfind("PLATFORM_UNCAUGHT_ERROR: from GLib\n", 0), 0u);
    EXPECT_EQ(log.lines()[2].rfind("FRAMEWORK_ERROR: bad layout eyJh****\n", 0), 0u);
    for (const auto& line : log.lines()) {
        EXPECT_GT(line.find('#'), line.find('\n')) << "a stack trace follows the error";
    }
    // Only the framework hook reports on the console, as the toolkit itself would.
    EXPECT_EQ(out, "Unhandled UI error: bad layout eyJh****\n");
}

TEST(LogLinesTest, FailureLinesNameClassOperationErrorAndStack) {
    auto error = std::make_exception_ptr(std::runtime_error("refused"));
    EXPECT_EQ(operationFailedLine("AuthProvider", "signin", error, "#0 a\n#1 b\n"),
              "AuthProvider.signin failed: refused\n#0 a\n#1 b");
    EXPECT_EQ(describeFailure(error, "#0 a"), "refused\n#0 a");
}

TEST(AppLoggerTest, WritesNowhereWithoutASink) {
    CaptureStdout();
    CaptureStderr();
    runTask(AppLogger::log("V2RayChannel stopVpn failed: code=VpnChannelErrorCode.timeout"));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vorn
