// Tests V2RayEngineLinux without root: every path points into a temporary directory and xray,
// the route helper, ip and curl are shell scripts, so each recorded text, each runtime file and
// each child process can be checked. Routing for real is the lab's job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/support/engine_fixture.h"

namespace engine_test {
namespace {

// Tests compare these texts with LastError in full, so they must match the engine's wording to the
// letter.
constexpr char kNonJson[] = "Linux start expects JSON config, but received non-JSON data";
constexpr char kNoHost[] = "could not extract server address from Xray config";

using EngineTest = EngineWorld;

TEST_F(EngineTest, StartRefusesConfigurationsWithoutJsonOrHost) {
    // A leading space or a "[" is enough to be refused as non-JSON, so the text has to open with
    // "{". The last case has an address, but it stands before "vnext" and the search goes forward
    // from there.
    const std::pair<std::string, std::string> cases[] = {
        {"", kNonJson},
        {" {\"vnext\":[]}", kNonJson},
        {"[1]", kNonJson},
        {"{", kNoHost},
        {R"({"address":"203.0.113.7","vnext":[]})", kNoHost},
    };
    // The helper is installed and would succeed, so an empty call record means that the engine
    // chose not to run it.
    FakeHelper(0);
    for (const auto& [config, message] : cases) {
        V2RayEngineLinux engine(options);
        EXPECT_FALSE(engine.Start(config, "allow", {})) << config;
        EXPECT_EQ(engine.LastError(), message) << config;
        EXPECT_EQ(engine.LastResponse(), "");
        EXPECT_FALSE(engine.IsRunning());
    }
    EXPECT_NE(
        ReadFile(options.paths.engine_log_path).find(std::string("[LINUX V2RAY] ERROR ") + kNoHost),
        std::string::npos);
    EXPECT_FALSE(g_file_test(options.paths.runtime_config_path.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(ReadFile(Path("helper.calls")), "") << "no route helper before a host is known";
}

TEST_F(EngineTest, MissingXrayIsNamedWithItsPathAfterThePreStartCleanup) {
    FakeHelper(0);
    const std::string config = ConfigFor("203.0.113.7");
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(config, "allow", {}));
    EXPECT_EQ(engine.LastError(), "xray binary is missing or not executable: " + Path("bin/xray"));
    EXPECT_EQ(ReadFile(Path("helper.calls")), "stop 0.0.0.0\n");
    EXPECT_EQ(ReadFile(options.paths.runtime_config_path), config);
    EXPECT_EQ(ModeOf(options.paths.runtime_config_path), 0600u);
}

TEST_F(EngineTest, WithoutTheHelperStartFailsBeforeLaunchingXray) {
    // Xray and ip are ready to succeed, which leaves the missing helper as the one cause of
    // failure.
    XrayThatRuns();
    FakeIp(0);
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}));
    EXPECT_EQ(engine.LastError(),
              "Q-VPN system helper is not installed or not executable. Run the one-time Linux "
              "setup/installer.");
    // The fake xray records its arguments when it runs, so a missing file proves that it was not
    // launched.
    EXPECT_FALSE(g_file_test(Path("xray.args").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(ReadFile(Path("ip.calls")), "");
}

TEST_F(EngineTest, XrayThatExitsAtOnceReportsItsOutput) {
    // What xray printed is appended after a colon, with its line break. Without output the colon
    // is left out as well.
    const std::pair<std::string, std::string> cases[] = {
        {"echo 'failed to read config: boom' >&2\nexit 23",
         "xray exited immediately on Linux: failed to read config: boom\n"},
        {"exit 1", "xray exited immediately on Linux"},
    };
    FakeHelper(0);
    for (const auto& [body, message] : cases) {
        // Removing the log keeps one case's output out of the next, and makes the engine create
        // the file itself, which is what the mode check after the loop looks at.
        g_unlink(options.paths.xray_error_log_path.c_str());
        FakeXray(body);
        V2RayEngineLinux engine(options);
        EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}));
        EXPECT_EQ(engine.LastError(), message);
        EXPECT_FALSE(engine.IsRunning());
        EXPECT_EQ(ReadFile(Path("xray.args")),
                  "run -config " + options.paths.runtime_config_path + "\n");
    }
    EXPECT_EQ(ModeOf(options.paths.xray_error_log_path), 0600u);
}

TEST_F(EngineTest, InterfaceThatNeverAppearsEndsXrayAndReportsItsOutput) {
    // The process prints its complaint and then stays alive, so the start fails through the wait
    // for the interface and not through an early exit.
    FakeXray("echo 'tun: operation not permitted' >&2\nexec /bin/sleep 60");
    FakeIp(1);
    FakeHelper(0);
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}));
    EXPECT_EQ(engine.LastError(),
              "vorn_vpn0 was not created in time: tun: operation not permitted\n");
    EXPECT_FALSE(engine.IsRunning());
    // Both attempts ran ip, and the engine then gave up; the error text above already contains
    // what xray had printed.
    EXPECT_EQ(ReadFile(Path("ip.calls")), "link show vorn_vpn0\nlink show vorn_vpn0\n");
}

TEST_F(EngineTest, FailedRouteHelperEndsXrayAndStopStillRestoresWithTheRememberedHost) {
    XrayThatRuns();
    FakeIp(0);
    // The launch and the interface wait succeed, so exit code 10 hits at the point where xray is
    // already running and has to be ended again.
    FakeHelper(10);
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(ConfigFor("198.51.100.9"), "allow", {}));
    EXPECT_EQ(engine.LastError(), "route helper failed with exit code 10");
    EXPECT_FALSE(engine.IsRunning());

    // From here the helper works. Its call record is kept across the change of script, so the list
    // at the end covers both phases.
    FakeHelper(0);
    EXPECT_TRUE(engine.Stop());
    // Xray was ended by the failed start, yet the stop still runs the helper: the host is
    // remembered from that start, and the routes may have been half changed.
    EXPECT_EQ(engine.LastResponse(), "xray already stopped");
    EXPECT_EQ(engine.LastError(), "") << "the helper failure is cleared by the successful stop";
    EXPECT_EQ(ReadFile(Path("helper.calls")),
              "stop 0.0.0.0\nstart 198.51.100.9\nstop 198.51.100.9\n");
}

TEST_F(EngineTest, StartAndStopWithEveryStepSucceeding) {
    WorldWhereStartSucceeds();
    const std::string config = ConfigFor("203.0.113.7");
    V2RayEngineLinux engine(options);

    // LastError is streamed on failure, so a broken step names itself in the test output.
    ASSERT_TRUE(engine.Start(config, "exclude", {"firefox"})) << engine.LastError();
    EXPECT_EQ(engine.LastResponse(), "xray started on Linux");
    EXPECT_EQ(engine.LastError(), "") << "no error, and the log tail only when asked for";
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(ReadFile(options.paths.runtime_config_path), config);
    EXPECT_EQ(ModeOf(options.paths.runtime_config_path), 0600u);
    // The pre-start cleanup's output is discarded; the helper's "start" run is logged.
    EXPECT_EQ(ReadFile(options.paths.helper_log_path), "helper says hello\n");
    EXPECT_EQ(ModeOf(options.paths.helper_log_path), 0600u);
    EXPECT_EQ(ModeOf(options.paths.engine_log_path), 0600u);

    // A second start changes nothing: the remembered host is still the first one.
    EXPECT_FALSE(engine.Start(ConfigFor("192.0.2.1"), "allow", {}));
    EXPECT_EQ(engine.LastError(), "xray is already running");
    // The configuration file still holds the first text, so the refusal came before anything was
    // written.
    EXPECT_EQ(ReadFile(options.paths.runtime_config_path), config);

    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(engine.LastResponse(), "xray stopped on Linux");
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(ReadFile(Path("helper.calls")),
              "stop 0.0.0.0\nstart 203.0.113.7\nstop 203.0.113.7\n");
    const std::string log = ReadFile(options.paths.engine_log_path);
    // Parts of the log are searched for instead of comparing all of it, because lines such as the
    // launch line contain a process id that differs from run to run.
    for (const char* line :
         {"[LINUX V2RAY] Start() called\n", "[LINUX V2RAY] config begins with: {\"log\"",
          "[LINUX V2RAY] extracted server host: 203.0.113.7\n",
          "[LINUX V2RAY] pre-start route cleanup\n",
          "[LINUX V2RAY] launching xray pid=", "[LINUX V2RAY] started successfully\n",
          "[LINUX V2RAY] process exited after SIGTERM\n", "[LINUX V2RAY] Stop() finished\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// Without an earlier start there is no host to restore routes for, so the stop succeeds without
// touching them. Compare the stop after a failed start, where the host is known.
TEST_F(EngineTest, StopOnAFreshEngineRunsNoHelper) {
    FakeHelper(0);
    V2RayEngineLinux engine(options);
    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(engine.LastResponse(), "xray already stopped");
    EXPECT_EQ(ReadFile(Path("helper.calls")), "");
}

TEST_F(EngineTest, XrayIgnoringSigtermIsKilled) {
    XrayThatRuns();
    // The empty trap makes the shell ignore SIGTERM. The loop keeps it alive whenever one of its
    // short sleeps ends, so SIGKILL is the way to end it.
    FakeXray("trap '' TERM\nwhile :; do /bin/sleep 1; done");
    FakeIp(0);
    FakeHelper(0);
    // Two polls keep the wait for SIGTERM short, since this xray will not react to it.
    options.waits.sigterm_polls = 2;
    V2RayEngineLinux engine(options);
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    EXPECT_TRUE(engine.Stop());
    EXPECT_FALSE(engine.IsRunning());
    const std::string log = ReadFile(options.paths.engine_log_path);
    EXPECT_NE(log.find("[LINUX V2RAY] process still alive, sending SIGKILL\n"), std::string::npos);
    EXPECT_NE(log.find("[LINUX V2RAY] process exited after SIGKILL\n"), std::string::npos);
}

TEST_F(EngineTest, RouteHelperOutcomes) {
    struct Case {
        std::string body;
        int timeout;
        bool ok;
        std::string error;
    };
    // Codes 126 and 127 are the shell's usual ones for "cannot execute" and "not found" and get
    // texts of their own, other codes are quoted as numbers. A death by signal has no exit code
    // and is called abnormal. A limit of 0 times out even a helper that would succeed, and the
    // last case outlasts its limit of one second.
    const Case cases[] = {
        {"exit 0", 60, true, ""},
        {"exit 10", 60, false, "route helper failed with exit code 10"},
        {"exit 126", 60, false, "permission denied while executing Q-VPN system helper"},
        {"exit 127", 60, false,
         "Q-VPN system helper could not be executed. Run the one-time Linux setup/installer."},
        {"kill -KILL $$", 60, false, "route helper terminated abnormally"},
        {"exit 0", 0, false, "route helper timed out"},
        {"exec /bin/sleep 60", 1, false, "route helper timed out"},
    };
    for (const auto& [body, timeout, ok, error] : cases) {
        // The script notes its own path and both arguments before the body runs, so even the cases
        // that are killed leave a record. The single ">" keeps just the latest run.
        Script(options.paths.helper_install_path,
               "echo \"$0 $1 $2\" > '" + Path("helper.argv") + "'\n" + body);
        // Old output is put back before each case, so the check below shows the emptying for
        // failures and timeouts as well as for success.
        WriteFile(options.paths.xray_error_log_path, "old xray output\n");
        V2RayEngineLinux engine(options);
        EXPECT_EQ(engine.RunRouteHelper("start", "203.0.113.7", timeout), ok) << body;
        EXPECT_EQ(engine.LastError(), ok ? "" : error) << body;
        EXPECT_EQ(ReadFile(options.paths.xray_error_log_path), "") << "emptied before every run";
    }
    EXPECT_EQ(ReadFile(Path("helper.argv")),
              options.paths.helper_install_path + " start 203.0.113.7\n");
}

// Both refusals, no helper and no host, come before the log is emptied, so "kept" survives them.
// The first call has a valid host and the second has an installed helper, so each one isolates its
// own cause.
TEST_F(EngineTest, RouteHelperRefusesBeforeRunningAnything) {
    WriteFile(options.paths.xray_error_log_path, "kept\n");
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.RunRouteHelper("stop", "203.0.113.7", 30));
    EXPECT_EQ(engine.LastError(),
              "Q-VPN system helper is not installed or not executable. Run the one-time Linux "
              "setup/installer.");
    EXPECT_EQ(ReadFile(options.paths.xray_error_log_path), "kept\n");

    FakeHelper(0);
    EXPECT_FALSE(engine.RunRouteHelper("stop", "", 30));
    EXPECT_EQ(engine.LastError(), "server host is empty for route helper");
    EXPECT_EQ(ReadFile(Path("helper.calls")), "");
}

TEST_F(EngineTest, InstallLocationsWinOverTheExecutableDirectory) {
    V2RayEngineLinux engine(options);
    // With nothing installed, the path beside the executable is returned without a check that a
    // file is there; a start then reports this path as missing.
    EXPECT_EQ(engine.GetXrayPath(), Path("bin/xray"));
    EXPECT_EQ(engine.GetHelperPath(), Path("bin/route_helper"));

    // Existing is not enough: a file without the execute bit is passed over, and it wins once it
    // has become a script.
    WriteFile(options.paths.xray_install_path, "not executable");
    EXPECT_EQ(engine.GetXrayPath(), Path("bin/xray"));
    Script(options.paths.xray_install_path, "exit 0");
    FakeHelper(0);
    EXPECT_EQ(engine.GetXrayPath(), options.paths.xray_install_path);
    EXPECT_EQ(engine.GetHelperPath(), options.paths.helper_install_path);

    g_unlink(options.paths.helper_install_path.c_str());
    // With the installed helper gone, the next run has to choose this one, so the path is looked
    // up again and not remembered from the earlier call.
    Script(Path("bin/route_helper"), "echo \"$1 $2\" >> '" + Path("fallback.calls") + "'");
    EXPECT_TRUE(engine.RunRouteHelper("stop", "192.0.2.5", 30));
    EXPECT_EQ(ReadFile(Path("fallback.calls")), "stop 192.0.2.5\n");
}

TEST_F(EngineTest, ExecutableDirectoryDefaultsToTheRunningProgram) {
    // An empty directory is the signal to use the folder of the running program, here the test
    // binary. The runtime files keep their configured paths.
    options.paths.executable_dir.clear();
    V2RayEngineLinux engine(options);
    g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    g_autofree gchar* dir = g_path_get_dirname(self);
    EXPECT_EQ(engine.GetExecutableDir(), dir);
    EXPECT_EQ(engine.GetRuntimeConfigPath(), options.paths.runtime_config_path);
}

TEST_F(EngineTest, WaitForTunWithNoAttemptsRunsNothing) {
    FakeIp(0);
    V2RayEngineLinux engine(options);
    // Zero attempts fail without asking ip even once, although the fake would have said yes.
    EXPECT_FALSE(engine.WaitForTun("vorn_vpn0", 0, 10));
    EXPECT_EQ(ReadFile(Path("ip.calls")), "");
    // The first success ends the wait: one call is recorded out of three allowed.
    EXPECT_TRUE(engine.WaitForTun("vorn_vpn0", 3, 10));
    EXPECT_EQ(ReadFile(Path("ip.calls")), "link show vorn_vpn0\n");
}

class TunnelCheckTest : public EngineWorld {
  protected:
    // The arguments are written before the body runs, so a curl that is killed or hangs still
    // leaves them. Each run overwrites the record of the one before.
    void FakeCurl(const std::string& body) const {
        Script(Path("tools/curl"), "echo \"$@\" > '" + Path("curl.args") + "'\n" + body);
    }
};

TEST_F(TunnelCheckTest, NeedsRunningXrayAndTheInterface) {
    V2RayEngineLinux engine(options);
    // The process is checked first, so a fresh engine reports the missing xray and not the missing
    // interface.
    EXPECT_FALSE(engine.CheckTunnel());
    EXPECT_EQ(engine.LastError(), "Linux Xray process is not running");

    WorldWhereStartSucceeds();
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    // Xray keeps running while the interface entry is removed, which lets the check pass its first
    // condition and fail at the second.
    g_unlink(options.paths.tun_sysfs_path.c_str());
    EXPECT_FALSE(engine.CheckTunnel());
    EXPECT_EQ(engine.LastError(), "Linux VPN interface vorn_vpn0 does not exist");
    // The successful start had set a text here; the failed check has cleared it.
    EXPECT_EQ(engine.LastResponse(), "");
}

TEST_F(TunnelCheckTest, CurlOutcomes) {
    struct Case {
        std::string curl;  // empty: no curl on the PATH at all
        std::string xray_output;
        bool ok;
        std::string error;
    };
    // Output in xray's log takes the place of curl's exit code in the message, as the case with
    // code 7 shows. A curl killed by a signal counts as -1, and one that cannot be found as 127.
    // The last case exceeds the poll limit.
    const Case cases[] = {
        {"exit 0", "", true, ""},
        {"exit 22", "", false, "Linux tunnel validation failed; curl exit code=22"},
        {"exit 7", "dial tcp: connection refused\n", false,
         "Linux tunnel validation failed: dial tcp: connection refused\n"},
        {"kill -KILL $$", "", false, "Linux tunnel validation failed; curl exit code=-1"},
        {"", "", false, "Linux tunnel validation failed; curl exit code=127"},
        {"exec /bin/sleep 60", "", false, "Linux tunnel validation timed out"},
    };
    WorldWhereStartSucceeds();
    // Five polls bound the case that hangs. The limit is set before the engine is built, as the
    // engine takes its options at construction.
    options.waits.tunnel_check_polls = 5;
    V2RayEngineLinux engine(options);
    // One engine serves all cases, so this also shows that a failed check leaves xray running for
    // the next one.
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();

    for (const auto& [curl, xray_output, ok, error] : cases) {
        if (curl.empty()) {
            g_unlink(Path("tools/curl").c_str());
            // Narrowing the PATH to the tools directory hides a curl installed on the system;
            // deleting the fake alone would let that one be found. The scripts call /bin/sleep by
            // its full path and do not depend on this.
            g_setenv("PATH", Path("tools").c_str(), TRUE);
        } else {
            FakeCurl(curl);
        }
        // Written after the start and before each check, so the log holds this case's text and
        // nothing from earlier cases.
        WriteFile(options.paths.xray_error_log_path, xray_output);
        EXPECT_EQ(engine.CheckTunnel(), ok) << curl;
        EXPECT_EQ(engine.LastError(), ok ? "" : error) << curl;
        EXPECT_EQ(engine.LastResponse(), ok ? "Linux tunnel validation succeeded" : "") << curl;
        g_setenv("PATH", (Path("tools") + ":" + saved_path).c_str(), TRUE);
    }
    // The record comes from the last case, the one that hung: the missing curl wrote nothing. The
    // interface option ties the request to the tunnel, so a working normal connection cannot make
    // the check succeed.
    EXPECT_EQ(ReadFile(Path("curl.args")),
              "-4 --interface vorn_vpn0 --silent --show-error --fail --connect-timeout 5 "
              "--max-time 10 http://198.51.100.80/ip --output /dev/null\n");
}

TEST_F(EngineTest, RuntimeErrorIsTheLogsLast8192Bytes) {
    V2RayEngineLinux engine(options);
    EXPECT_EQ(engine.ReadRuntimeError(), "") << "no log yet";
    // The sizes lie around the limit: 8191 and 8192 come back whole, 8193 loses its first byte,
    // and 20000 starts at byte 11808.
    for (std::size_t size : {8191u, 8192u, 8193u, 20000u}) {
        std::string log;
        for (std::size_t i = 0; i < size; ++i) {
            // The letters repeat every 23 bytes, which does not divide 8192, so a tail taken from
            // a wrong block would not match by chance.
            log.push_back(static_cast<char>('a' + i % 23));
        }
        WriteFile(options.paths.xray_error_log_path, log);
        std::string tail = engine.ReadRuntimeError();
        EXPECT_EQ(tail, log.substr(size > 8192 ? size - 8192 : 0)) << size;
        // No error has been set on this engine, so LastError returns the same tail.
        EXPECT_EQ(engine.LastError(), tail) << "an empty error falls back to the log tail";
    }
}

TEST_F(EngineTest, ExtractServerHostFollowsTheFirstVnext) {
    // The host is found by scanning text, not by parsing: after "vnext" comes "address", then a
    // colon, then whatever stands between the next two quotes. With {"address":443,"port":"x"} the
    // number is passed over and the next quoted text is "port", so that is the result. Spaces
    // inside the quotes are kept. An address before "vnext" is not seen, and text that breaks off
    // on the way gives an empty host.
    const std::pair<std::string, std::string> cases[] = {
        {ConfigFor("203.0.113.7"), "203.0.113.7"},
        {ConfigFor("[2001:db8::7]"), "[2001:db8::7]"},
        {ConfigFor("vpn.example.net"), "vpn.example.net"},
        {R"({"vnext":[{"address":443,"port":"x"}]})", "port"},
        {R"({"vnext":[{"address" : "  spaced  "}]})", "  spaced  "},
        {R"({"address":"203.0.113.7","vnext":[]})", ""},
        {R"({"outbounds":[]})", ""},
        {R"({"vnext":[{"address")", ""},
        {R"({"vnext":[{"address":)", ""},
        {R"({"vnext":[{"address":"203.0.113.7)", ""},
    };
    V2RayEngineLinux engine(options);
    for (const auto& [config, host] : cases) {
        EXPECT_EQ(engine.ExtractServerHost(config), host) << config;
    }
    const std::string log = ReadFile(options.paths.engine_log_path);
    // Each way the scan can end leaves its own line, so the log tells at which step a host was
    // lost.
    for (const char* line :
         {"ExtractServerHost: selected outbound host=203.0.113.7\n",
          "ExtractServerHost: address after vnext not found\n",
          "ExtractServerHost: vnext not found\n", "ExtractServerHost: colon not found\n",
          "ExtractServerHost: first quote not found\n",
          "ExtractServerHost: second quote not found\n"}) {
        EXPECT_NE(log.find(std::string("[LINUX V2RAY] ") + line), std::string::npos) << line;
    }
}

// A link planted at one of the fixed names under /tmp must never redirect our writes or reads.
TEST_F(EngineTest, RuntimeFilesNeverFollowPlantedLinks) {
    const std::string victim = Path("victim");
    WriteFile(victim, "precious");
    for (const auto* path : {&options.paths.runtime_config_path, &options.paths.engine_log_path,
                             &options.paths.xray_error_log_path}) {
        // The three links lead to the same file, so one comparison at the end covers a write
        // through any of them.
        ASSERT_EQ(symlink(victim.c_str(), path->c_str()), 0);
    }
    V2RayEngineLinux engine(options);
    // The target has content, so an empty result means that the link was not followed for reading.
    EXPECT_EQ(engine.ReadRuntimeError(), "");
    // Writing succeeds because the link itself is replaced by a new file; the mode and content
    // checks below look at that file.
    EXPECT_TRUE(engine.WriteRuntimeConfig("{\"secret\":1}"));
    // Recording an error also writes to the engine log, which is how this line exercises the
    // second link.
    engine.SetError("logged");
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_EQ(ModeOf(options.paths.runtime_config_path), 0600u);
    EXPECT_EQ(ReadFile(options.paths.runtime_config_path), "{\"secret\":1}");

    // Where even the replacement cannot be created, the failure is recorded.
    options.paths.runtime_config_path = Path("no-such-dir/config.json");
    // A new engine is built because the path was changed after the first one had received its
    // options.
    V2RayEngineLinux blocked(options);
    EXPECT_FALSE(blocked.WriteRuntimeConfig("{}"));
    EXPECT_EQ(blocked.LastError(), "Failed to write Linux runtime config");
}

// Whatever sits at the file names first (a FIFO, a directory) never makes the engine wait and is
// never read as xray's. Other users' files need other users: the lab plants those.
TEST_F(EngineTest, ThingsPlantedAtTheFileNamesNeitherHangNorMislead) {
    struct Plant {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Plant plants[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
        {"directory", [](const std::string& path) { ASSERT_EQ(g_mkdir(path.c_str(), 0777), 0); }},
    };
    for (const auto& [what, make] : plants) {
        SCOPED_TRACE(what);
        const std::string logs[] = {options.paths.engine_log_path,
                                    options.paths.xray_error_log_path,
                                    options.paths.helper_log_path};
        for (const auto& path : logs) {
            make(path);
        }
        WorldWhereStartSucceeds();
        {
            // The inner scope destroys the engine before the planted things are removed, so it
            // cannot write to those names afterwards.
            V2RayEngineLinux engine(options);
            EXPECT_EQ(engine.ReadRuntimeError(), "");
            // The logs are a side matter: a start must succeed even when all three names are taken
            // by something else.
            ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
            EXPECT_TRUE(engine.Stop());
        }
        for (const auto& path : logs) {
            // The names may hold a FIFO, a directory or a file put in its place, and rm -rf
            // removes any of these before the next round plants its own.
            g_autofree gchar* command = g_strdup_printf("rm -rf '%s'", path.c_str());
            ASSERT_EQ(std::system(command), 0);
        }
    }

    // The configuration is never written through what was there; what cannot be removed is a
    // plain failure.
    g_unlink(options.paths.runtime_config_path.c_str());
    ASSERT_EQ(g_mkdir(options.paths.runtime_config_path.c_str(), 0700), 0);
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}));
    EXPECT_EQ(engine.LastError(), "Failed to write Linux runtime config");
    // The engine log was freed by the loop above, so it can record the reason given by the system
    // next to the general error.
    EXPECT_NE(ReadFile(options.paths.engine_log_path)
                  .find("[LINUX V2RAY] cannot create " + options.paths.runtime_config_path +
                        ": File exists\n"),
              std::string::npos);
}

// A log of ours that is huge (sparse here) is read from its end only.
TEST_F(EngineTest, RuntimeErrorOfAHugeLogIsReadFromItsEnd) {
    const std::string& log = options.paths.xray_error_log_path;
    WriteFile(log, "");
    // 3 GiB is 3221225472 bytes, beyond a signed 32-bit offset, so a position kept in an int would
    // fail. The cast comes before the shift so that the shift itself is done in off_t.
    const off_t size = off_t{3} << 30;
    // The file is cut 8 bytes short, and appending "the end\n", which is 8 bytes long, brings it
    // to exactly 3 GiB. The gap takes up hardly any disk space.
    ASSERT_EQ(truncate(log.c_str(), size - 8), 0);
    {
        FILE* file = fopen(log.c_str(), "a");
        ASSERT_NE(file, nullptr);
        fputs("the end\n", file);
        fclose(file);
    }
    V2RayEngineLinux engine(options);
    const std::string tail = engine.ReadRuntimeError();
    ASSERT_EQ(tail.size(), 8192u);
    // The text fills the last 8 of 8192 bytes, hence 8184. The bytes before it are zeros from the
    // gap, and they count towards the size because the string is not cut at a zero byte.
    EXPECT_EQ(tail.substr(8184), "the end\n");
}

class RuntimeDirectoryTest : public EngineWorld {
  protected:
    void SetUp() override {
        // The variable belongs to the whole process, so its value is copied before a test changes
        // it; the pointer from g_getenv may not survive a later g_setenv. An unset variable is
        // stored as empty, and TearDown then unsets it.
        saved = g_getenv("XDG_RUNTIME_DIR") ? g_getenv("XDG_RUNTIME_DIR") : "";
    }
    void TearDown() override {
        if (saved.empty()) {
            g_unsetenv("XDG_RUNTIME_DIR");
        } else {
            g_setenv("XDG_RUNTIME_DIR", saved.c_str(), TRUE);
        }
    }
    std::string saved;
};

TEST_F(RuntimeDirectoryTest, PrivateFilesGoToTheUsersRuntimeDirectory) {
    g_mkdir(Path("run").c_str(), 0700);
    g_setenv("XDG_RUNTIME_DIR", Path("run").c_str(), TRUE);
    // Asking for the defaults already creates the private directory, as the mode check below
    // shows, so the variable has to be set first.
    EnginePaths paths = DefaultEngineOptions().paths;
    const std::string dir = Path("run/vorn_vpn");
    EXPECT_EQ(paths.private_dir, dir);
    EXPECT_EQ(paths.runtime_config_path, dir + "/vorn_vpn_xray_config_runtime.json");
    EXPECT_EQ(paths.engine_log_path, dir + "/vorn_vpn_runner_native_linux.log");
    EXPECT_EQ(paths.xray_error_log_path, dir + "/vorn_vpn_xray_runtime_error.log");
    EXPECT_EQ(paths.helper_log_path, dir + "/vorn_vpn_helper_runtime.log");
    EXPECT_EQ(ModeOf(dir), 0700u);

    // Gone before a start: made again.
    ASSERT_EQ(g_rmdir(dir.c_str()), 0);
    EngineOptions options_in_dir = options;
    options_in_dir.paths = paths;
    V2RayEngineLinux engine(options_in_dir);
    // The start is expected to fail; what counts is that the configuration and the log were
    // written first, into a directory made anew.
    EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}));
    EXPECT_EQ(ReadFile(paths.runtime_config_path), ConfigFor("203.0.113.7"));
    EXPECT_NE(ReadFile(paths.engine_log_path).find("[LINUX V2RAY] Start() called\n"),
              std::string::npos);
}

TEST_F(RuntimeDirectoryTest, WithoutAUsableRuntimeDirectoryTheFilesStayInTmp) {
    g_unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DefaultEngineOptions().paths.runtime_config_path,
              "/tmp/vorn_vpn_xray_config_runtime.json");

    // A relative path is refused, since it would lead to a different place with each working
    // directory; an empty private_dir marks the fallback.
    g_setenv("XDG_RUNTIME_DIR", "relative/run", TRUE);
    EXPECT_EQ(DefaultEngineOptions().paths.private_dir, "");

    // A link where our directory belongs is not ours, whatever it points at.
    g_mkdir(Path("run").c_str(), 0700);
    g_mkdir(Path("elsewhere").c_str(), 0700);
    // The target is a real directory with mode 0700, so the refusal is due to the link and not to
    // what lies behind it.
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("run/vorn_vpn").c_str()), 0);
    g_setenv("XDG_RUNTIME_DIR", Path("run").c_str(), TRUE);
    EnginePaths paths = DefaultEngineOptions().paths;
    EXPECT_EQ(paths.private_dir, "");
    EXPECT_EQ(paths.engine_log_path, "/tmp/vorn_vpn_runner_native_linux.log");
}

}  // namespace
}  // namespace engine_test
