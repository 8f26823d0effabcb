// The engine on a real lab machine (run by engine_lab.sh inside the client namespace): the fake
// xray makes a real vorn_vpn0, the installed set-user-ID helper moves real routes, and curl
// reaches the lab's echo page only through the tunnel. Every test ends with the machine's routes
// exactly as they were before it, whatever failed on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/engine_options.h"
#include "host/v2ray_engine_linux.h"
#include "tests/lab/lab_machine.h"

namespace {

using lab::labValue;
using lab::readFile;
using lab::routeSnapshot;
using lab::run;

// Runs the engine against real routes, with failures injected through environment variables and
// the ip_fail file. Each test sets its options and failures first, then calls engine(), which
// builds the engine on first use, and drives it through Start, CheckTunnel and Stop. The fixture
// snapshots the routes before the test, destroys the engine afterwards and compares again, so
// restoration is checked for failed starts as well as for clean stops.
constexpr const char* kClientId = "0b7c3e52-1d4f-4a8e-9c61-2f5d8a9b0c1e";

bool tunnelInterfaceExists() {
    return access("/sys/class/net/vorn_vpn0", F_OK) == 0;
}

// The document the app sends, in its shape: the inbound's address list comes before "vnext".
std::string labConfig(const std::string& host, const std::string& clientId = kClientId) {
    // Host and client ID are pasted in unescaped, so neither may hold a quote or a backslash.
    return R"({"log":{"loglevel":"debug"},"dns":{"servers":["1.1.1.1"],"queryStrategy":"UseIP"},)"
           R"("inbounds":[{"tag":"tun-in","protocol":"tun","settings":{"name":"vorn_vpn0",)"
           R"("mtu":1500,"autoRoute":false,"strictRoute":false,"stack":"gvisor",)"
           R"("address":["172.19.0.1/30","fdfe:dcba:9876::1/126"]}}],)"
           R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":")" +
           host + R"(","port":443,"users":[{"id":")" + clientId +
           R"(","encryption":"none"}]}]},"streamSettings":{"network":"tcp","security":""}},)"
           R"({"tag":"direct","protocol":"freedom","settings":{}}]})";
}

// The engine is built lazily so that a test can still change options_ after SetUp; such changes
// belong before the first call of engine().
class EngineLab : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(labValue("LAB_DIR").empty()) << "run this test through engine_lab.sh";
        before_ = routeSnapshot();
        options_ = DefaultEngineOptions();
        options_.ip_echo_url = labValue("LAB_ECHO_URL");
    }

    // The order matters. The engine goes first, while the test's injected failures still apply;
    // then the variables and patterns are cleared, since they would outlive this test. The routes
    // are compared only after waiting up to 50 times 100 ms for the interface to vanish, because
    // routes through it disappear with it.
    void TearDown() override {
        engine_.reset();  // as at process exit: stop xray, restore through the helper
        unsetenv("VORN_FAKE_XRAY_MODE");
        unsetenv("VORN_FAKE_XRAY_ACCEPT_ID");
        setIpFailures("");
        // A start that failed after launching xray ends it without waiting for it.
        for (int attempt = 0; attempt < 50 && tunnelInterfaceExists(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(before_, routeSnapshot()) << "the routes were not restored";
        EXPECT_FALSE(tunnelInterfaceExists());
    }

    V2RayEngineLinux& engine() {
        if (!engine_) {
            engine_ = std::make_unique<V2RayEngineLinux>(options_);
        }
        return *engine_;
    }

    // `ip` commands the lab's wrapper refuses, one shell pattern a line.
    static void setIpFailures(const std::string& patterns) {
        // Opening the stream truncates the file, so each call replaces the earlier patterns and an
        // empty string clears them. The temporary closes at the end of the statement, so the
        // patterns are written before any later Start.
        std::ofstream(labValue("LAB_DIR") + "/ip_fail") << patterns;
    }

    std::string before_;
    EngineOptions options_;
    // Held by pointer so that TearDown can destroy the engine before it compares the routes.
    std::unique_ptr<V2RayEngineLinux> engine_;
};

TEST_F(EngineLab, StartCheckAndStopEndToEnd) {
    const std::string config = labConfig(labValue("LAB_SERVER4"));
    ASSERT_TRUE(engine().Start(config, "allow", {})) << engine().LastError();
    EXPECT_EQ("xray started on Linux", engine().LastResponse());
    EXPECT_TRUE(engine().IsRunning());

    EXPECT_EQ(config, readFile(options_.paths.runtime_config_path));
    struct stat info {};
    ASSERT_EQ(0, stat(options_.paths.runtime_config_path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    EXPECT_NE(std::string::npos,
              readFile(options_.paths.helper_log_path)
                  .find("[helper] IPv4/IPv6 routing and DNS applied successfully"));
    EXPECT_NE(std::string::npos, run("ip -4 route show default").find("default dev vorn_vpn0"));

    EXPECT_TRUE(engine().CheckTunnel()) << engine().LastError();
    EXPECT_EQ("Linux tunnel validation succeeded", engine().LastResponse());

    EXPECT_TRUE(engine().Stop());
    EXPECT_EQ("xray stopped on Linux", engine().LastResponse());
    EXPECT_FALSE(engine().IsRunning());
    EXPECT_EQ(before_, routeSnapshot());
    EXPECT_NE(0, access("/run/vorn_vpn/vorn_vpn_route_state_linux.txt", F_OK));
    // The helper's stop ran before xray was ended: DNS was reverted on a live interface (the
    // name after "--" where the helper ends resolvectl's options first).
    const std::string resolvectl = readFile(labValue("LAB_DIR") + "/resolvectl-tun.log");
    EXPECT_TRUE(resolvectl.find("resolvectl revert vorn_vpn0 tun=present\n") != std::string::npos ||
                resolvectl.find("resolvectl revert -- vorn_vpn0 tun=present\n") !=
                    std::string::npos)
        << resolvectl;
}

// "stop --keep-blocking" with no block installed restores the routes like a plain stop; the
// engine's pre-start cleanup and a watchdog's stop both go this way.
TEST_F(EngineLab, StopKeepingTheBlockRestoresTheRoutes) {
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}))
        << engine().LastError();
    EXPECT_TRUE(engine().Stop(true)) << engine().LastError();
    EXPECT_EQ(before_, routeSnapshot());
    EXPECT_FALSE(engine().IsRunning());
    // A second session in the same engine after it.
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}))
        << engine().LastError();
    EXPECT_TRUE(engine().CheckTunnel()) << engine().LastError();
}

// An xray that dies under a live session reads as not running at once.
TEST_F(EngineLab, XrayThatDiesReadsAsNotRunning) {
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}));
    const EngineStatus status = engine().Snapshot();
    run("pkill -KILL -x -P " + std::to_string(getpid()) + " xray");
    for (int attempt = 0; attempt < 100 && status.IsRunning(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(status.IsRunning());
    EXPECT_FALSE(engine().CheckTunnel());
    EXPECT_EQ("Linux Xray process is not running", engine().LastError());
}

// The second call names a different server, so the final tunnel check would notice if the refused
// start had disturbed the first tunnel.
TEST_F(EngineLab, SecondStartWhileRunningLeavesTheTunnelAlone) {
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}));
    EXPECT_FALSE(engine().Start(labConfig("198.51.100.99"), "allow", {}));
    EXPECT_EQ("xray is already running", engine().LastError());
    EXPECT_TRUE(engine().CheckTunnel()) << engine().LastError();
}

// An empty string means the default: the lab's own server for host, no variable set for xrayMode,
// no refused command for ipFailure, and no further demand for expectedAlso.
struct StartFailure {
    const char* name;
    const char* host;
    const char* xrayMode;
    const char* ipFailure;
    const char* expectedStart;  // the recorded error begins with this
    const char* expectedAlso;   // and contains this
};

// GoogleTest finds this overload by argument type and prints the row's name in place of its raw
// bytes.
void PrintTo(const StartFailure& row, std::ostream* out) {
    *out << row.name;
}

class EngineLabStartFailure : public EngineLab,
                              public ::testing::WithParamInterface<StartFailure> {};

TEST_P(EngineLabStartFailure, RecordsTheReasonAndLeavesNothingBehind) {
    const StartFailure& row = GetParam();
    if (*row.xrayMode != '\0') {
        setenv("VORN_FAKE_XRAY_MODE", row.xrayMode, 1);
    }
    setIpFailures(row.ipFailure);
    options_.waits.tun_wait_ms = 2000;
    const std::string host = *row.host == '\0' ? labValue("LAB_SERVER4") : row.host;

    EXPECT_FALSE(engine().Start(labConfig(host), "allow", {}));
    EXPECT_EQ(0u, engine().LastError().rfind(row.expectedStart, 0)) << engine().LastError();
    EXPECT_NE(std::string::npos, engine().LastError().find(row.expectedAlso))
        << engine().LastError();
    EXPECT_FALSE(engine().IsRunning());
}

// The helper's exit code tells which step failed: 4 for resolving the server, 7 for the host
// route, 9 for the default route. Row names become part of the test names, so they must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, EngineLabStartFailure,
    ::testing::Values(StartFailure{"XrayExitsAtOnce", "", "fail", "",
                                   "xray exited immediately on Linux: ",
                                   "Failed to start: lab xray was told to fail"},
                      StartFailure{"InterfaceNeverCreated", "", "no-tun", "",
                                   "vorn_vpn0 was not created in time", ""},
                      StartFailure{"HelperCannotResolveTheServer", "nohost.lab.test", "", "",
                                   "route helper failed with exit code 4", ""},
                      StartFailure{"HostRouteRefused", "", "", "-4 route replace 203.0.113.10/32 *",
                                   "route helper failed with exit code 7", ""},
                      StartFailure{"TunnelDefaultRouteRefused", "", "",
                                   "-4 route replace default dev vorn_vpn0",
                                   "route helper failed with exit code 9", ""}),
    [](const ::testing::TestParamInfo<StartFailure>& row) { return row.param.name; });

TEST_F(EngineLab, TunnelCheckFailsWithoutXray) {
    EXPECT_FALSE(engine().CheckTunnel());
    EXPECT_EQ("Linux Xray process is not running", engine().LastError());
    EXPECT_EQ("", engine().LastResponse());
}

TEST_F(EngineLab, TunnelCheckFailsOnAnHttpErrorPage) {
    // Start still succeeds with the error page as its echo URL; only the check fails, with curl's
    // exit code for an HTTP error status.
    options_.ip_echo_url = labValue("LAB_ECHO_ERROR_URL");
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}));
    EXPECT_FALSE(engine().CheckTunnel());
    EXPECT_EQ("Linux tunnel validation failed; curl exit code=22", engine().LastError());
}

TEST_F(EngineLab, TunnelCheckReportsARejectedAccountFromTheXrayLog) {
    // The accepted ID differs from kClientId, which labConfig sends by default. Start succeeds all
    // the same, so a rejected account shows up only in the check.
    setenv("VORN_FAKE_XRAY_ACCEPT_ID", "11111111-2222-3333-4444-555555555555", 1);
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}));
    EXPECT_FALSE(engine().CheckTunnel());
    EXPECT_EQ(0u, engine().LastError().rfind("Linux tunnel validation failed: ", 0));
    EXPECT_NE(std::string::npos, engine().LastError().find("invalid user"));
    EXPECT_NE(std::string::npos, engine().ReadRuntimeError().find("invalid user"));
}

TEST_F(EngineLab, TunnelCheckFailsWhenTheInterfaceIsGone) {
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}));
    // Removes the interface behind the engine's back. TearDown still expects the original routes,
    // so the cleanup has to cope with a missing interface.
    run("ip link delete vorn_vpn0");
    EXPECT_FALSE(engine().CheckTunnel());
    EXPECT_EQ("Linux VPN interface vorn_vpn0 does not exist", engine().LastError());
}

TEST_F(EngineLab, XrayIgnoringSigtermIsKilledAndTheRoutesComeBack) {
    setenv("VORN_FAKE_XRAY_MODE", "ignore-term", 1);
    options_.waits.sigterm_wait_ms = 600;
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}));
    EXPECT_TRUE(engine().Stop());
    EXPECT_EQ("xray stopped on Linux", engine().LastResponse());
    EXPECT_NE(std::string::npos, readFile(options_.paths.engine_log_path)
                                     .find("[LINUX V2RAY] process exited after SIGKILL"));
}

// The block (needs a route helper that knows "block" and "repair"; engine_lab.sh runs these
// only with one).
class EngineLabBlock : public EngineLab {
  protected:
    static bool blockInstalled() {
        return run("nft list tables").find("table inet vorn_vpn\n") != std::string::npos;
    }
    void TearDown() override {
        EngineLab::TearDown();
        EXPECT_FALSE(blockInstalled()) << "the engine's last stop leaves no block";
        run("nft delete table inet vorn_vpn");
    }
};

TEST_F(EngineLabBlock, TheBlockStaysUntilThePlainStop) {
    StartSettings block{true, true, labValue("LAB_ECHO4")};
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}, block))
        << engine().LastError();
    EXPECT_TRUE(blockInstalled());
    EXPECT_TRUE(engine().CheckTunnel()) << engine().LastError();

    EXPECT_TRUE(engine().Stop(true)) << engine().LastError();
    EXPECT_EQ(before_, routeSnapshot());
    EXPECT_TRUE(blockInstalled()) << "the watchdog's stop keeps the block";

    // The reconnect takes the block over, the user's disconnect lifts it.
    ASSERT_TRUE(engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}, block))
        << engine().LastError();
    EXPECT_TRUE(engine().CheckTunnel()) << engine().LastError();
    EXPECT_TRUE(engine().Stop(false)) << engine().LastError();
    EXPECT_FALSE(blockInstalled()) << readFile(options_.paths.helper_log_path);
}

// A start that ends before its routes (xray exits, or never makes its interface) leaves the block
// without the DNS window of a start: nothing but the tunnel may reach a name server until the
// app's stop.
TEST_F(EngineLabBlock, AFailedStartLeavesTheBlockSettledForTheAppToLift) {
    options_.waits.tun_wait_ms = 2000;
    for (const char* mode : {"fail", "no-tun"}) {
        SCOPED_TRACE(mode);
        setenv("VORN_FAKE_XRAY_MODE", mode, 1);
        ASSERT_FALSE(
            engine().Start(labConfig(labValue("LAB_SERVER4")), "allow", {}, {true, true, ""}));
        EXPECT_TRUE(blockInstalled());
        const std::string table = run("nft list table inet vorn_vpn");
        EXPECT_NE(std::string::npos, table.find("reject with icmpx")) << table;
        // The window's rules let port 53 out on any link; those for the tunnel's servers name
        // vorn_vpn0.
        std::istringstream rules(table);
        for (std::string rule; std::getline(rules, rule);) {
            EXPECT_TRUE(rule.find("th dport 53 accept") == std::string::npos ||
                        rule.find("oifname") != std::string::npos)
                << rule;
        }
        EXPECT_TRUE(engine().Stop(false)) << engine().LastError();
        EXPECT_FALSE(blockInstalled()) << readFile(options_.paths.helper_log_path);
    }
}

TEST_F(EngineLabBlock, RepairWithNothingToRepairSucceeds) {
    EXPECT_TRUE(engine().Repair()) << engine().LastError();
    EXPECT_EQ("route state repaired on Linux", engine().LastResponse());
}

}  // namespace
