// Tests V2RayEngineLinux without root: every path points into a temporary directory and xray,
// the route helper, ip and curl are shell scripts, so each recorded text, each runtime file and
// each child process can be checked. Routing for real is the lab's job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "host/engine_record.h"
#include "host/process_identity.h"
#include "host/resolv_conf_watch.h"
#include "host/runtime_files.h"
#include "tests/support/engine_fixture.h"

namespace engine_test {
namespace {

// Tests compare these texts with LastError in full, so they must match the engine's wording to the
// letter.
constexpr char kNonJson[] = "Linux start expects JSON config, but received non-JSON data";
constexpr char kNoHost[] = "could not extract server address from Xray config";

using EngineTest = EngineWorld;

// Ended but not yet collected by its parent.
bool IsZombie(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.compare(paren + 1, 3, " Z ") == 0;
}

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

TEST_F(EngineTest, MissingXrayIsNamedWithItsPath) {
    FakeHelper(0);
    const std::string config = ConfigFor("203.0.113.7");
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(config, "allow", {}));
    EXPECT_EQ(engine.LastError(), "xray binary is missing or not executable: " + Path("bin/xray"));
    EXPECT_EQ(ReadFile(Path("helper.calls")), "");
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
    FakeXray("echo 'tun: operation not permitted' >&2\nexec /bin/sleep 60");
    options.paths.tun_interface = "vorn_absent0";
    FakeHelper(0);
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}));
    EXPECT_EQ(engine.LastError(),
              "vorn_vpn0 was not created in time: tun: operation not permitted\n");
    EXPECT_FALSE(engine.IsRunning());
}

// An xray that dies while its interface is awaited ends the wait at once: the limit here is far
// longer than the test's own, so only the exit can have ended it.
TEST_F(EngineTest, XrayThatExitsDuringTheInterfaceWaitEndsItAtOnce) {
    FakeXray("/bin/sleep 1\necho 'tun: device busy' >&2\nexit 1");
    options.paths.tun_interface = "vorn_absent0";
    options.waits.tun_wait_ms = 3'600'000;
    FakeHelper(0);
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}));
    EXPECT_EQ(engine.LastError(), "xray exited before vorn_vpn0 was created: tun: device busy\n");
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(ReadFile(Path("helper.calls")), "");
}

TEST_F(EngineTest, FailedRouteHelperEndsXrayAndStopStillRestoresWithTheRememberedHost) {
    XrayThatRuns();
    FakeIp(0);
    FakeHelper(10);
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(ConfigFor("198.51.100.9"), "allow", {}));
    EXPECT_EQ(engine.LastError(),
              "route helper failed with exit code 10: it is not running as root; run the "
              "one-time Linux setup/installer");
    EXPECT_FALSE(engine.IsRunning());

    FakeHelper(0);
    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(engine.LastResponse(), "xray already stopped");
    EXPECT_EQ(engine.LastError(), "") << "the helper failure is cleared by the successful stop";
    EXPECT_EQ(ReadFile(Path("helper.calls")), "start 198.51.100.9 --no-block\nstop 198.51.100.9\n");
}

TEST_F(EngineTest, StartAndStopWithEveryStepSucceeding) {
    WorldWhereStartSucceeds();
    const std::string config = ConfigFor("203.0.113.7");
    V2RayEngineLinux engine(options);

    ASSERT_TRUE(engine.Start(config, "exclude", {"firefox"})) << engine.LastError();
    EXPECT_EQ(engine.LastResponse(), "xray started on Linux");
    EXPECT_EQ(engine.LastError(), "") << "no error, and the log tail only when asked for";
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(ReadFile(options.paths.runtime_config_path), config);
    EXPECT_EQ(ModeOf(options.paths.runtime_config_path), 0600u);
    // The helper's "start" run is logged.
    EXPECT_EQ(ReadFile(options.paths.helper_log_path), "helper says hello\n");
    EXPECT_EQ(ModeOf(options.paths.helper_log_path), 0600u);
    EXPECT_EQ(ModeOf(options.paths.engine_log_path), 0600u);

    // A second start changes nothing: the remembered host is still the first one.
    EXPECT_FALSE(engine.Start(ConfigFor("192.0.2.1"), "allow", {}));
    EXPECT_EQ(engine.LastError(), "xray is already running");
    EXPECT_EQ(ReadFile(options.paths.runtime_config_path), config);

    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(engine.LastResponse(), "xray stopped on Linux");
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(ReadFile(Path("helper.calls")), "start 203.0.113.7 --no-block\nstop 203.0.113.7\n");
    const std::string log = ReadFile(options.paths.engine_log_path);
    for (const char* line :
         {"[LINUX V2RAY] Start() called\n", "[LINUX V2RAY] config begins with: {\"log\"",
          "[LINUX V2RAY] extracted server host: 203.0.113.7\n",
          "[LINUX V2RAY] launching xray pid=", "[LINUX V2RAY] started successfully\n",
          "[LINUX V2RAY] process exited after SIGTERM\n", "[LINUX V2RAY] Stop() finished\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// A stop whose helper run failed still ends xray, and says that the routes or the block may be
// in place; a helper that is not there at all cannot have changed anything.
TEST_F(EngineTest, StopReportsTheHelpersFailureAfterEndingXray) {
    WorldWhereStartSucceeds();
    V2RayEngineLinux engine(options);
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    FakeHelper(15);
    EXPECT_FALSE(engine.Stop());
    EXPECT_EQ(engine.LastError(),
              "route helper failed with exit code 15: this window does not own the running "
              "session");
    EXPECT_FALSE(engine.IsRunning());

    g_unlink(options.paths.helper_install_path.c_str());
    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(engine.LastResponse(), "xray already stopped");
}

// Ended (a zombie, or gone) or still running, by the process test that a zombie passes too.
bool HasEnded(pid_t pid) {
    return IsZombie(pid) || (kill(pid, 0) == -1 && errno == ESRCH);
}

// Waits at most 10 s for `pid` to end.
bool EndsSoon(pid_t pid) {
    for (int waited = 0; waited < 200 && !HasEnded(pid); ++waited) {
        g_usleep(50000);
    }
    return HasEnded(pid);
}

// A program killed with SIGKILL runs no stop at all: its xray goes with it all the same, and the
// record of it stays for the next program's repair.
TEST_F(EngineTest, XrayGoesWithAProgramThatIsKilled) {
    WorldWhereStartSucceeds();
    FakeXray("echo $$ > '" + Path("xray.pid") + "'\nexec /bin/sleep 60");
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        V2RayEngineLinux engine(options);
        if (engine.Start(ConfigFor("203.0.113.7"), "allow", {})) {
            kill(getpid(), SIGKILL);
        }
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the start failed in the program";
    const pid_t xray = std::stoi(ReadFile(Path("xray.pid")));
    EXPECT_TRUE(EndsSoon(xray)) << "xray outlived its program";
    const std::optional<EngineRecord> record = ReadEngineRecord(options.paths.engine_record_path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->owner.pid, program);
    EXPECT_EQ(record->xray.pid, xray);
}

// The start-up repair ends the xray of a program that is gone, by the record's id and start
// time: never a process that took the id later, never the xray of a program that runs.
TEST_F(EngineTest, RepairEndsTheXrayOfAProgramThatIsGone) {
    FakeHelper(0);
    const auto spawn = [](const char* program, const char* argument) {
        const pid_t child = fork();
        if (child == 0) {
            execl(program, program, argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    };
    const pid_t gone = spawn("/bin/true", nullptr);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const ProcessIdentity dead_owner{gone, 1};
    const std::optional<ProcessIdentity> us = IdentityOf(getpid());
    ASSERT_TRUE(us);

    struct Row {
        const char* name;
        bool owner_lives;
        bool same_start_time;
        bool ended;
        bool record_stays;
    };
    const Row rows[] = {
        {"its program is gone", false, true, true, false},
        {"the id belongs to a later process", false, false, false, false},
        {"its program runs", true, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const pid_t stale = spawn("/bin/sleep", "60");
        // Its start time is its fork's; the exec that follows keeps it.
        std::optional<ProcessIdentity> xray = IdentityOf(stale);
        ASSERT_TRUE(xray);
        if (!row.same_start_time) {
            xray->start_time += 1;
        }
        ASSERT_TRUE(WriteEngineRecord(options.paths.engine_record_path,
                                      {row.owner_lives ? *us : dead_owner, *xray}));
        V2RayEngineLinux engine(options);

        EXPECT_TRUE(engine.Repair()) << engine.LastError();

        EXPECT_EQ(HasEnded(stale), row.ended);
        EXPECT_EQ(g_file_test(options.paths.engine_record_path.c_str(), G_FILE_TEST_EXISTS),
                  row.record_stays);
        kill(stale, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(stale, &status, 0), stale);
        if (row.ended) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        }
    }
    EXPECT_NE(ReadFile(options.paths.engine_log_path).find("of a program that is gone"),
              std::string::npos);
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
    FakeXray("trap '' TERM\nwhile :; do /bin/sleep 1; done");
    FakeIp(0);
    FakeHelper(0);
    options.waits.sigterm_wait_ms = 400;
    V2RayEngineLinux engine(options);
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    EXPECT_TRUE(engine.Stop());
    EXPECT_FALSE(engine.IsRunning());
    const std::string log = ReadFile(options.paths.engine_log_path);
    EXPECT_NE(log.find("[LINUX V2RAY] process still alive, sending SIGKILL\n"), std::string::npos);
    EXPECT_NE(log.find("[LINUX V2RAY] process exited after SIGKILL\n"), std::string::npos);
}

// The helper is a script that records its arguments and exits as told; the engine reports the
// real exit status with a sentence, and waits for the helper's own limit plus a grace.
TEST_F(EngineTest, RouteHelperOutcomes) {
    struct Case {
        std::string body;
        bool ok;
        std::string error;
    };
    const Case cases[] = {
        {"exit 0", true, ""},
        {"exit 1", false,
         "route helper failed with exit code 1: it did not accept its command line"},
        {"exit 4", false,
         "route helper failed with exit code 4: the VPN server's address could not be resolved"},
        {"exit 14", false,
         "route helper failed with exit code 14: another session on this computer holds the "
         "network routes"},
        {"exit 15", false,
         "route helper failed with exit code 15: this window does not own the running session"},
        {"exit 16", false,
         "route helper failed with exit code 16: nftables is not installed (sudo apt install "
         "nftables)"},
        {"exit 17", false,
         "route helper failed with exit code 17: the route helper ran out of time"},
        {"exit 99", false, "route helper failed with exit code 99"},
        {"exit 126", false, "permission denied while executing Q-VPN system helper"},
        {"exit 127", false,
         "Q-VPN system helper could not be executed. Run the one-time Linux setup/installer."},
        {"kill -KILL $$", false, "route helper terminated abnormally"},
        // Past its limit but within the grace: a late success is a success.
        {"/bin/sleep 1.5\nexit 0", true, ""},
    };
    options.waits.helper_limit_s = 1;
    options.waits.helper_grace_ms = 4000;
    for (const auto& [body, ok, error] : cases) {
        Script(options.paths.helper_install_path,
               "echo \"$0 $*\" > '" + Path("helper.argv") + "'\n" + body);
        WriteFile(options.paths.xray_error_log_path, "old xray output\n");
        V2RayEngineLinux engine(options);
        route_helper_call::Request stop;
        stop.server_host = "203.0.113.7";
        EXPECT_EQ(engine.RunRouteHelper(stop), ok) << body;
        EXPECT_EQ(engine.LastError(), ok ? "" : error) << body;
        EXPECT_EQ(ReadFile(options.paths.xray_error_log_path), "") << "emptied before every run";
    }
    EXPECT_EQ(ReadFile(Path("helper.argv")),
              options.paths.helper_install_path + " stop 203.0.113.7\n");
}

// The runs that begin or end a session empty xray's log; those that come under a live session
// (a network change, another program's resolv.conf) keep it, so a line xray wrote about the
// session ("invalid user") is still there when the app reads it.
TEST_F(EngineTest, OnlyRunsThatBeginOrEndASessionEmptyXraysLog) {
    using route_helper_call::Verb;
    const std::pair<Verb, bool> cases[] = {
        {Verb::start, true},  {Verb::block, true},  {Verb::stop, true},
        {Verb::repair, true}, {Verb::repin, false}, {Verb::dns_reassert, false},
    };
    FakeHelper(0);
    for (const auto& [verb, emptied] : cases) {
        WriteFile(options.paths.xray_error_log_path, "invalid user\n");
        V2RayEngineLinux engine(options);
        route_helper_call::Request request;
        request.verb = verb;
        request.server_host = "203.0.113.7";
        EXPECT_TRUE(engine.RunRouteHelper(request)) << route_helper_call::VerbName(verb);
        EXPECT_EQ(ReadFile(options.paths.xray_error_log_path), emptied ? "" : "invalid user\n")
            << route_helper_call::VerbName(verb);
    }
}

// A set-user-ID helper cannot be signalled by its caller: one that does not end is left to end
// by itself, the engine goes on after the limit and the grace, and collects it later.
TEST_F(EngineTest, HelperThatDoesNotEndIsLeftAndCollectedLater) {
    Script(options.paths.helper_install_path,
           "echo $$ > '" + Path("helper.pid") + "'\n/bin/sleep 2\nexit 0");
    options.waits.helper_limit_s = 0;
    options.waits.helper_grace_ms = 300;
    V2RayEngineLinux engine(options);
    route_helper_call::Request repair;
    repair.verb = route_helper_call::Verb::repair;
    EXPECT_FALSE(engine.RunRouteHelper(repair));
    EXPECT_EQ(engine.LastError(), "route helper was still running after 0 s");
    const pid_t helper = std::stoi(ReadFile(Path("helper.pid")));
    ASSERT_EQ(engine.Strays(), std::vector<pid_t>{helper});
    EXPECT_EQ(kill(helper, 0), 0) << "the helper runs on";

    // Once it has ended, the next operation collects it: no zombie stays.
    for (int waited = 0; waited < 100 && !IsZombie(helper); ++waited) {
        g_usleep(100000);
    }
    ASSERT_TRUE(IsZombie(helper));
    FakeHelper(0);
    EXPECT_TRUE(engine.Repair());
    EXPECT_EQ(engine.LastResponse(), "route state repaired on Linux");
    EXPECT_TRUE(engine.Strays().empty());
    EXPECT_EQ(kill(helper, 0), -1);
}

TEST_F(EngineTest, RouteHelperRefusesBeforeRunningAnything) {
    WriteFile(options.paths.xray_error_log_path, "kept\n");
    V2RayEngineLinux engine(options);
    route_helper_call::Request stop;
    stop.server_host = "203.0.113.7";
    EXPECT_FALSE(engine.RunRouteHelper(stop));
    EXPECT_EQ(engine.LastError(), kHelperNotInstalledError);
    EXPECT_EQ(ReadFile(options.paths.xray_error_log_path), "kept\n");

    FakeHelper(0);
    stop.server_host.clear();
    EXPECT_FALSE(engine.RunRouteHelper(stop));
    EXPECT_EQ(engine.LastError(), "server host is empty for route helper");
    EXPECT_EQ(ReadFile(Path("helper.calls")), "");
}

// What each operation and setting puts on the helper's command line.
TEST(RouteHelperCallTest, ArgumentsFollowTheOperationAndSettings) {
    using route_helper_call::Request;
    using route_helper_call::Verb;
    const auto request = [](Verb verb, bool block, bool local, std::string api, bool keep) {
        Request r;
        r.verb = verb;
        r.server_host = "vpn.example.net";
        r.block_traffic = block;
        r.allow_local_network = local;
        r.allow_host = std::move(api);
        r.keep_blocking = keep;
        return r;
    };
    using Args = std::vector<std::string>;
    const std::pair<Request, Args> cases[] = {
        {request(Verb::start, false, true, "", false), {"start", "vpn.example.net", "--no-block"}},
        {request(Verb::start, false, false, "api.example.net", false),
         {"start", "vpn.example.net", "--no-block"}},
        {request(Verb::start, true, true, "api.example.net", false),
         {"start", "vpn.example.net", "--allow-host", "api.example.net"}},
        {request(Verb::start, true, false, "", false),
         {"start", "vpn.example.net", "--no-local-network"}},
        {request(Verb::block, true, true, "api.example.net", false),
         {"block", "vpn.example.net", "--allow-host", "api.example.net"}},
        {request(Verb::block, true, false, "api.example.net", false),
         {"block", "vpn.example.net", "--allow-host", "api.example.net", "--no-local-network"}},
        {request(Verb::stop, true, true, "api.example.net", false), {"stop", "vpn.example.net"}},
        {request(Verb::stop, false, true, "", true),
         {"stop", "vpn.example.net", "--keep-blocking"}},
        {request(Verb::repair, true, false, "api.example.net", true), {"repair"}},
        {request(Verb::dns_reassert, true, false, "api.example.net", true),
         {"dns-reassert", "vpn.example.net"}},
        {request(Verb::dns_mode, true, false, "api.example.net", true), {"dns-mode"}},
    };
    for (const auto& [r, expected] : cases) {
        EXPECT_EQ(route_helper_call::Arguments(r), expected)
            << expected[0] << " " << expected.size();
    }
    EXPECT_FALSE(route_helper_call::IsAcceptableHost("--force"));
    EXPECT_FALSE(route_helper_call::IsAcceptableHost(""));
    EXPECT_TRUE(route_helper_call::IsAcceptableHost("[2001:db8::7]"));
}

// The engine's sequence of helper runs, with the block on and off (see the contract in
// route_helper_call.h).
TEST_F(EngineTest, StartAndStopAskTheHelperForTheBlockAsChosen) {
    struct Case {
        StartSettings settings;
        bool keep_blocking;
        std::string calls;
    };
    const Case cases[] = {
        {{false, true, "api.example.net"},
         false,
         "start 203.0.113.7 --no-block\nstop 203.0.113.7\n"},
        {{true, true, "api.example.net"},
         false,
         "block 203.0.113.7 --allow-host api.example.net\n"
         "start 203.0.113.7 --allow-host api.example.net\nstop 203.0.113.7\n"},
        {{true, false, ""},
         true,
         "block 203.0.113.7 --no-local-network\n"
         "start 203.0.113.7 --no-local-network\nstop 203.0.113.7 --keep-blocking\n"},
        // An API host the helper would read as an option is left out.
        {{true, true, "--force"},
         false,
         "block 203.0.113.7\nstart 203.0.113.7\nstop 203.0.113.7\n"},
    };
    WorldWhereStartSucceeds();
    for (const auto& [settings, keep_blocking, calls] : cases) {
        g_unlink(Path("helper.calls").c_str());
        V2RayEngineLinux engine(options);
        ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}, settings))
            << engine.LastError();
        EXPECT_TRUE(engine.Stop(keep_blocking));
        EXPECT_EQ(ReadFile(Path("helper.calls")), calls);
    }
}

// The pre-start cleanup runs only where this engine may have left something: after a stop the
// helper failed, and after one that kept the block, which a start without the block must lift.
TEST_F(EngineTest, PreStartCleanupUndoesWhatTheLastStopLeft) {
    WorldWhereStartSucceeds();
    V2RayEngineLinux engine(options);
    const std::string config = ConfigFor("203.0.113.7");
    const StartSettings blocking{true, true, ""};
    ASSERT_TRUE(engine.Start(config, "allow", {})) << engine.LastError();
    FakeHelper(15);
    EXPECT_FALSE(engine.Stop());
    FakeHelper(0);
    ASSERT_TRUE(engine.Start(config, "allow", {}, blocking)) << engine.LastError();
    EXPECT_TRUE(engine.Stop(true));
    ASSERT_TRUE(engine.Start(config, "allow", {})) << engine.LastError();
    EXPECT_TRUE(engine.Stop());
    ASSERT_TRUE(engine.Start(config, "allow", {})) << engine.LastError();
    EXPECT_EQ(ReadFile(Path("helper.calls")),
              "start 203.0.113.7 --no-block\nstop 203.0.113.7\n"
              "stop 203.0.113.7 --keep-blocking\nblock 203.0.113.7\nstart 203.0.113.7\n"
              "stop 203.0.113.7 --keep-blocking\n"
              "stop 203.0.113.7\nstart 203.0.113.7 --no-block\nstop 203.0.113.7\n"
              "start 203.0.113.7 --no-block\n");
    EXPECT_NE(
        ReadFile(options.paths.engine_log_path).find("[LINUX V2RAY] pre-start route cleanup\n"),
        std::string::npos);
}

// A block the helper refuses ends the start before the routes move: xray, started meanwhile,
// goes again, and the block it may have left is the app's to lift (a stop).
TEST_F(EngineTest, RefusedBlockEndsTheStartBeforeTheRoutes) {
    WorldWhereStartSucceeds();
    FakeHelper(16);
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}, {true, true, ""}));
    EXPECT_EQ(engine.LastError(),
              "route helper failed with exit code 16: nftables is not installed (sudo apt "
              "install nftables)");
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(ReadFile(Path("helper.calls")), "block 203.0.113.7\n");
}

// A server address the helper would read as an option never reaches it, and a refused
// configuration keeps the host of the start before it, whose block the next stop must lift.
TEST_F(EngineTest, ServerHostThatLooksLikeAnOptionIsRefused) {
    WorldWhereStartSucceeds();
    // The xray below exits at once and so never makes its interface.
    options.paths.tun_interface = "vorn_absent0";
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Start(ConfigFor("--force"), "allow", {}));
    EXPECT_EQ(engine.LastError(),
              "the server address in the Xray config is not a host name: --force");
    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(ReadFile(Path("helper.calls")), "") << "no host known yet";

    FakeXray("exit 1");
    EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}, {true, true, ""}));
    EXPECT_FALSE(engine.Start(ConfigFor("--force"), "allow", {}));
    EXPECT_FALSE(engine.Start("{}", "allow", {}));
    EXPECT_TRUE(engine.Stop());
    // The start that ended before its routes settled its block (a stop that keeps it).
    EXPECT_EQ(ReadFile(Path("helper.calls")),
              "block 203.0.113.7\nstop 203.0.113.7 --keep-blocking\nstop 203.0.113.7\n");
}

// An xray that crashes is seen as gone at once (not as a zombie that passes the process test),
// also through a status taken while it still ran.
TEST_F(EngineTest, XrayThatExitsByItselfIsNotRunning) {
    WorldWhereStartSucceeds();
    FakeXray("echo $$ > '" + Path("xray.pid") + "'\n: > '" + Path("xray.up") + "'\nwhile [ -e '" +
             Path("xray.up") + "' ]; do /bin/sleep 0.05; done\nexit 3");
    V2RayEngineLinux engine(options);
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    const EngineStatus status = engine.Snapshot();
    EXPECT_TRUE(status.IsRunning());
    const pid_t xray = std::stoi(ReadFile(Path("xray.pid")));

    g_unlink(Path("xray.up").c_str());
    for (int waited = 0; waited < 100 && !IsZombie(xray); ++waited) {
        g_usleep(50000);
    }
    ASSERT_TRUE(IsZombie(xray));
    EXPECT_FALSE(status.IsRunning());
    EXPECT_EQ(kill(xray, 0), -1) << "collected by the look";
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_FALSE(engine.CheckTunnel());
    EXPECT_EQ(engine.LastError(), "Linux Xray process is not running");
    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(engine.LastResponse(), "xray stopped on Linux");
}

// Children get the environment the engine was made with: the main thread may change the
// process's own meanwhile (the app sets LANGUAGE), and the worker never reads it.
TEST_F(EngineTest, ChildrenGetTheEnvironmentOfTheEnginesMaking) {
    WorldWhereStartSucceeds();
    FakeXray("echo \"$VORN_TEST_MARK\" > '" + Path("xray.mark") + "'\nexec /bin/sleep 60");
    FakeHelper(0,
               "echo \"helper PATH=$PATH mark=$VORN_TEST_MARK\" >> '" + Path("helper.env") + "'");
    g_setenv("VORN_TEST_MARK", "when made", TRUE);
    V2RayEngineLinux engine(options);
    g_setenv("VORN_TEST_MARK", "changed later", TRUE);
    g_setenv("PATH", "/nonexistent", TRUE);  // the fake ip is found on the PATH of the making
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    g_setenv("PATH", (Path("tools") + ":" + saved_path).c_str(), TRUE);
    g_unsetenv("VORN_TEST_MARK");
    EXPECT_EQ(ReadFile(Path("xray.mark")), "when made\n");
    EXPECT_EQ(ReadFile(Path("helper.env")).substr(0, ReadFile(Path("helper.env")).find('\n')),
              "helper PATH=/usr/sbin:/usr/bin:/sbin:/bin mark=")
        << "the helper gets a fixed environment of its own";
    EXPECT_TRUE(engine.Stop());
}

TEST_F(EngineTest, InstallLocationsWinOverTheExecutableDirectory) {
    V2RayEngineLinux engine(options);
    EXPECT_EQ(engine.GetXrayPath(), Path("bin/xray"));
    EXPECT_EQ(engine.GetHelperPath(), Path("bin/route_helper"));

    WriteFile(options.paths.xray_install_path, "not executable");
    EXPECT_EQ(engine.GetXrayPath(), Path("bin/xray"));
    Script(options.paths.xray_install_path, "exit 0");
    FakeHelper(0);
    EXPECT_EQ(engine.GetXrayPath(), options.paths.xray_install_path);
    EXPECT_EQ(engine.GetHelperPath(), options.paths.helper_install_path);

    g_unlink(options.paths.helper_install_path.c_str());
    Script(Path("bin/route_helper"), "echo \"$*\" >> '" + Path("fallback.calls") + "'");
    route_helper_call::Request stop;
    stop.server_host = "192.0.2.5";
    EXPECT_TRUE(engine.RunRouteHelper(stop));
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

TEST_F(EngineTest, WaitForTunLooksOnceBeforeItWaitsAndRunsNoProgram) {
    FakeIp(0);
    V2RayEngineLinux engine(options);
    using Wait = V2RayEngineLinux::TunWait;
    EXPECT_EQ(engine.WaitForTun("lo", 0), Wait::ready);
    EXPECT_EQ(engine.WaitForTun("vorn_absent0", 0), Wait::timed_out);
    EXPECT_EQ(engine.WaitForTun("vorn_absent0", 30), Wait::timed_out);
    EXPECT_EQ(ReadFile(Path("ip.calls")), "");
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
    const Case cases[] = {
        {"exit 0", "", true, ""},
        {"exit 22", "", false, "Linux tunnel validation failed; curl exit code=22"},
        {"exit 7", "dial tcp: connection refused\n", false,
         "Linux tunnel validation failed: dial tcp: connection refused\n"},
        {"kill -KILL $$", "", false, "Linux tunnel validation failed; curl exit code=-1"},
        {"exec /bin/sleep 60", "", false, "Linux tunnel validation timed out"},
    };
    WorldWhereStartSucceeds();
    options.waits.tunnel_check_wait_ms = 500;
    V2RayEngineLinux engine(options);
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();

    for (const auto& [curl, xray_output, ok, error] : cases) {
        FakeCurl(curl);
        WriteFile(options.paths.xray_error_log_path, xray_output);
        EXPECT_EQ(engine.CheckTunnel(), ok) << curl;
        EXPECT_EQ(engine.LastError(), ok ? "" : error) << curl;
        EXPECT_EQ(engine.LastResponse(), ok ? "Linux tunnel validation succeeded" : "") << curl;
    }
    EXPECT_EQ(ReadFile(Path("curl.args")),
              "-4 --interface vorn_vpn0 --silent --show-error --fail --connect-timeout 5 "
              "--max-time 10 http://198.51.100.80/ip\n");
}

// What the address-echo page answered is kept only when it is one address.
TEST_F(TunnelCheckTest, KeepsTheAddressThePageEchoed) {
    struct Case {
        std::string curl;
        std::string address;
    };
    const Case cases[] = {
        {"echo 203.0.113.9", "203.0.113.9"},
        {"printf ' 2001:db8::9\\r\\n'", "2001:db8::9"},
        {"echo '<html>203.0.113.9</html>'", ""},
        {"echo 203.0.113.9; exit 22", ""},
        {"exit 0", ""},
    };
    WorldWhereStartSucceeds();
    V2RayEngineLinux engine(options);
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    for (const auto& [curl, address] : cases) {
        FakeCurl(curl);
        engine.CheckTunnel();
        EXPECT_EQ(engine.Snapshot().tunnel_address, address) << curl;
        // Read and emptied: a later failed check never shows an old answer.
        EXPECT_EQ(ReadFile(options.paths.tunnel_address_path), "") << curl;
    }
}

// curl is looked for on the PATH the engine was made with.
TEST_F(TunnelCheckTest, WithoutCurlTheCheckFailsAsAFailedExec) {
    WorldWhereStartSucceeds();
    g_setenv("PATH", Path("tools").c_str(), TRUE);
    V2RayEngineLinux engine(options);
    g_setenv("PATH", (Path("tools") + ":" + saved_path).c_str(), TRUE);
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    EXPECT_FALSE(engine.CheckTunnel());
    EXPECT_EQ(engine.LastError(), "Linux tunnel validation failed; curl exit code=127");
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
    EnginePaths paths = DefaultEngineOptions().paths;
    const std::string dir = Path("run/vorn_vpn");
    EXPECT_EQ(paths.private_dir, dir);
    EXPECT_EQ(paths.runtime_config_path, dir + "/vorn_vpn_xray_config_runtime.json");
    EXPECT_EQ(paths.engine_log_path, dir + "/vorn_vpn_runner_native_linux.log");
    EXPECT_EQ(paths.xray_error_log_path, dir + "/vorn_vpn_xray_runtime_error.log");
    EXPECT_EQ(paths.helper_log_path, dir + "/vorn_vpn_helper_runtime.log");
    EXPECT_EQ(paths.engine_record_path, dir + "/vorn_vpn_engine_record.txt");
    EXPECT_EQ(ModeOf(dir), 0700u);

    // Gone before a start: made again.
    ASSERT_EQ(g_rmdir(dir.c_str()), 0);
    EngineOptions options_in_dir = options;
    options_in_dir.paths = paths;
    V2RayEngineLinux engine(options_in_dir);
    EXPECT_FALSE(engine.Start(ConfigFor("203.0.113.7"), "allow", {}));
    EXPECT_EQ(ReadFile(paths.runtime_config_path), ConfigFor("203.0.113.7"));
    EXPECT_NE(ReadFile(paths.engine_log_path).find("[LINUX V2RAY] Start() called\n"),
              std::string::npos);
}

// Without a usable runtime directory the files go to a new private directory in /tmp, never to
// fixed names there that another user could have taken first.
TEST_F(RuntimeDirectoryTest, WithoutAUsableRuntimeDirectoryTheFilesGoToAPrivateTmpDirectory) {
    std::vector<std::string> made;
    const auto private_tmp = [&made]() {
        EnginePaths paths = DefaultEngineOptions().paths;
        made.push_back(paths.private_dir);
        return paths;
    };
    g_unsetenv("XDG_RUNTIME_DIR");
    const EnginePaths first = private_tmp();
    g_setenv("XDG_RUNTIME_DIR", "relative/run", TRUE);
    const EnginePaths second = private_tmp();
    // A link where our directory belongs is not ours, whatever it points at.
    g_mkdir(Path("run").c_str(), 0700);
    g_mkdir(Path("elsewhere").c_str(), 0700);
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("run/vorn_vpn").c_str()), 0);
    g_setenv("XDG_RUNTIME_DIR", Path("run").c_str(), TRUE);
    const EnginePaths third = private_tmp();

    for (const EnginePaths* paths : {&first, &second, &third}) {
        const std::string& dir = paths->private_dir;
        ASSERT_EQ(dir.rfind("/tmp/vorn_vpn-", 0), 0u) << dir;
        EXPECT_EQ(dir.size(), std::string("/tmp/vorn_vpn-XXXXXX").size()) << dir;
        EXPECT_EQ(ModeOf(dir), 0700u);
        EXPECT_EQ(paths->runtime_config_path, dir + "/vorn_vpn_xray_config_runtime.json");
        EXPECT_EQ(paths->engine_log_path, dir + "/vorn_vpn_runner_native_linux.log");
        EXPECT_EQ(paths->xray_error_log_path, dir + "/vorn_vpn_xray_runtime_error.log");
        EXPECT_EQ(paths->helper_log_path, dir + "/vorn_vpn_helper_runtime.log");
        EXPECT_EQ(paths->engine_record_path, dir + "/vorn_vpn_engine_record.txt");
    }
    EXPECT_NE(first.private_dir, second.private_dir);
    for (const std::string& dir : made) {
        g_rmdir(dir.c_str());
    }
}

// A hard link passes every other test of "a regular file of ours": planted at a log's name, it
// would let the engine empty and append to the file it names (the victim's, in the same file
// system). It is refused like a symbolic link.
TEST_F(EngineTest, HardLinksAtTheFileNamesAreNeverUsed) {
    const std::string victim = Path("victim");
    WriteFile(victim, "precious\n");
    for (const auto* path : {&options.paths.engine_log_path, &options.paths.xray_error_log_path,
                             &options.paths.helper_log_path}) {
        ASSERT_EQ(link(victim.c_str(), path->c_str()), 0);
    }
    WorldWhereStartSucceeds();
    {
        V2RayEngineLinux engine(options);
        EXPECT_EQ(engine.ReadRuntimeError(), "") << "never read as xray's output";
        ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
        EXPECT_TRUE(engine.Stop());
    }
    EXPECT_EQ(ReadFile(victim), "precious\n");
}

// Where xray's log cannot be had, its output (every destination, at debug level) goes nowhere:
// never to the program's own output, which may end in the user's journal.
TEST_F(EngineTest, OutputWithoutAUsableLogGoesToDevNull) {
    WorldWhereStartSucceeds();
    FakeXray("echo 'xray secret destination'\necho 'xray secret error' >&2\nexec /bin/sleep 60");
    FakeHelper(0, "echo 'helper secret' >&2");
    for (const auto* path : {&options.paths.xray_error_log_path, &options.paths.helper_log_path}) {
        ASSERT_EQ(g_mkdir(path->c_str(), 0700), 0);
    }
    const std::string captured = Path("own-output");
    fflush(stdout);
    fflush(stderr);
    const int saved_out = dup(STDOUT_FILENO);
    const int saved_err = dup(STDERR_FILENO);
    const int capture = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, STDOUT_FILENO);
    dup2(capture, STDERR_FILENO);
    close(capture);
    bool started = false;
    {
        V2RayEngineLinux engine(options);
        started = engine.Start(ConfigFor("203.0.113.7"), "allow", {});
        engine.Stop();
    }
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    EXPECT_TRUE(started);
    EXPECT_EQ(ReadFile(captured).find("secret"), std::string::npos) << ReadFile(captured);
}

// The logs live in a RAM-backed directory for the whole session: over the cap they shrink to
// their last bytes, and xray, which keeps appending through its own descriptor, goes on at the
// new end.
TEST_F(EngineTest, LogsAreCappedAndKeepTheirEnd) {
    const std::string& log = options.paths.xray_error_log_path;
    WriteFile(log, "");
    const int writer = open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    const std::string line(99, 'x');
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(write(writer, (line + "\n").data(), 100), 100);
    }
    ASSERT_EQ(write(writer, "the last line\n", 14), 14);
    runtime_files::CapSize(log, 10000);
    const std::string capped = ReadFile(log);
    EXPECT_LE(capped.size(), 10000u);
    EXPECT_GT(capped.size(), 1000u);
    EXPECT_EQ(capped.substr(capped.size() - 14), "the last line\n");
    ASSERT_EQ(write(writer, "after the cap\n", 14), 14);
    close(writer);
    EXPECT_EQ(ReadFile(log), capped + "after the cap\n") << "no hole, no lost start";

    runtime_files::CapSize(log, 1 << 20);
    EXPECT_EQ(ReadFile(log), capped + "after the cap\n") << "under the cap: unchanged";

    // The engine's own log is capped as it is written.
    WriteFile(options.paths.engine_log_path, std::string(runtime_files::kLogCapBytes + 1, 'y'));
    V2RayEngineLinux engine(options);
    engine.SetError("one more line");
    const std::string engine_log = ReadFile(options.paths.engine_log_path);
    EXPECT_EQ(engine_log, std::string(8192, 'y') + "[LINUX V2RAY] ERROR one more line\n");
}

// After a network change the engine asks the helper to pin the server again; a helper that finds
// no physical default route to pin through (3) leaves the routes as they are and is no failure.
TEST_F(EngineTest, RepinAsksTheHelperForTheRunningSessionOnly) {
    WorldWhereStartSucceeds();
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.Repin());
    EXPECT_EQ(engine.LastError(), "no running session to pin again");
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    g_unlink(Path("helper.calls").c_str());

    struct Case {
        int exit_code;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {0, true, "server routes re-pinned on Linux"},
        {3, true, "no physical default route to re-pin through"},
        {15, false,
         "route helper failed with exit code 15: this window does not own the running session"},
    };
    for (const auto& [exit_code, ok, text] : cases) {
        FakeHelper(exit_code);
        EXPECT_EQ(engine.Repin(), ok) << exit_code;
        EXPECT_EQ(ok ? engine.LastResponse() : engine.LastError(), text) << exit_code;
    }
    EXPECT_EQ(ReadFile(Path("helper.calls")),
              "repin 203.0.113.7\nrepin 203.0.113.7\nrepin 203.0.113.7\n");
    EXPECT_TRUE(engine.IsRunning()) << "a repin leaves xray alone";
}

// What the helper says about DNS: `dns-mode`'s output and the route state's line.
TEST(RouteHelperCallTest, DnsOutlookAndModeAreReadFromTheirLines) {
    using route_helper_call::DnsOutlook;
    const std::pair<std::string, std::optional<DnsOutlook>> outlooks[] = {
        {"dns_mode=resolved\n", DnsOutlook{"resolved", false}},
        {"[helper] looking at /etc/resolv.conf\ndns_mode=direct\ndns_blocked=immutable\n",
         DnsOutlook{"direct", true}},
        {"dns_mode=networkmanager", DnsOutlook{"networkmanager", false}},
        {"dns_mode=direct\ndns_blocked=something-else\n", DnsOutlook{"direct", false}},
        // A helper from before the verb prints its usage; one that says nothing names no mode.
        {"usage: route_helper start <server_host> ...\n", std::nullopt},
        {"dns_mode=\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, expected] : outlooks) {
        const std::optional<DnsOutlook> read = route_helper_call::ReadDnsOutlook(output);
        ASSERT_EQ(read.has_value(), expected.has_value()) << output;
        if (read) {
            EXPECT_EQ(read->mode, expected->mode) << output;
            EXPECT_EQ(read->blocked, expected->blocked) << output;
        }
    }
    EXPECT_EQ(route_helper_call::DnsModeInState("ipv4_iface=phys0\ndns_mode=direct\nx=1\n"),
              "direct");
    EXPECT_EQ(route_helper_call::DnsModeInState("ipv4_iface=phys0\nold_dns_mode=direct\n"), "");
    EXPECT_EQ(route_helper_call::ExitSentence(19),
              "route helper failed with exit code 19: /etc/resolv.conf cannot be changed (it is "
              "immutable or append-only)");
}

// The session's DNS mode comes from the route state the helper's start wrote, and goes with the
// session; the state is believed only as root's file.
TEST_F(EngineTest, DnsModeIsTheOneTheStartRecorded) {
    WorldWhereStartSucceeds();
    FakeHelper(0, HelperDnsScript("direct"));
    V2RayEngineLinux engine(options);
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    EXPECT_EQ(engine.DnsMode(), "direct");
    EXPECT_EQ(engine.Snapshot().dns_mode, "direct");
    ASSERT_TRUE(engine.Stop());
    EXPECT_EQ(engine.DnsMode(), "");

    // A helper that holds no DNS writes no mode.
    FakeHelper(0);
    g_unlink(options.paths.route_state_path.c_str());
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    EXPECT_EQ(engine.DnsMode(), "");
    ASSERT_TRUE(engine.Stop());

    if (getuid() == 0) {
        // Anyone may leave a file where root's was: only root's own is read.
        FakeHelper(
            0, HelperDnsScript("direct") + "\nchown 1234 '" + options.paths.route_state_path + "'");
        ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
        EXPECT_EQ(engine.DnsMode(), "");
        ASSERT_TRUE(engine.Stop());
    }
}

// In the direct mode the engine asks the helper to write the tunnel's file again; its owner rules
// are the helper's, as for a repin.
TEST_F(EngineTest, ReassertDnsAsksTheHelperForTheRunningSessionOnly) {
    WorldWhereStartSucceeds();
    V2RayEngineLinux engine(options);
    EXPECT_FALSE(engine.ReassertDns());
    EXPECT_EQ(engine.LastError(), "no running session whose DNS could be set again");
    ASSERT_TRUE(engine.Start(ConfigFor("203.0.113.7"), "allow", {})) << engine.LastError();
    g_unlink(Path("helper.calls").c_str());

    const std::pair<int, std::string> cases[] = {
        {0, ""},
        {15, "route helper failed with exit code 15: this window does not own the running session"},
        {18, "route helper failed with exit code 18: no VPN session is running on this computer"},
    };
    for (const auto& [exit_code, error] : cases) {
        FakeHelper(exit_code);
        EXPECT_EQ(engine.ReassertDns(), exit_code == 0) << exit_code;
        EXPECT_EQ(engine.LastError(), error) << exit_code;
    }
    EXPECT_EQ(ReadFile(Path("helper.calls")),
              "dns-reassert 203.0.113.7\ndns-reassert 203.0.113.7\ndns-reassert 203.0.113.7\n");
    EXPECT_TRUE(engine.IsRunning());

    // What xray said about a failed tunnel stays for the app to read.
    WriteFile(options.paths.xray_error_log_path, "rejected: invalid user\n");
    FakeHelper(0);
    EXPECT_TRUE(engine.ReassertDns());
    EXPECT_EQ(engine.ReadRuntimeError(), "rejected: invalid user\n");
}

// At most ten requests in any five seconds, on a clock of the test's own.
TEST(ReassertPacingTest, TenInAnyFiveSeconds) {
    using Clock = ReassertPacing::Clock;
    using std::chrono::milliseconds;
    ReassertPacing pacing;
    const Clock::time_point start{std::chrono::hours(1)};
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(pacing.TryRun(start + milliseconds(100 * i))) << i;
    }
    EXPECT_FALSE(pacing.TryRun(start + milliseconds(1000)));
    EXPECT_FALSE(pacing.TryRun(start + milliseconds(4999)));
    EXPECT_EQ(pacing.NextAllowed(), start + milliseconds(5000));
    // The first leaves the window, and only the first.
    EXPECT_TRUE(pacing.TryRun(start + milliseconds(5000)));
    EXPECT_FALSE(pacing.TryRun(start + milliseconds(5050)));
    EXPECT_EQ(pacing.NextAllowed(), start + milliseconds(5100));
    // After a quiet spell the whole allowance is back.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(pacing.TryRun(start + milliseconds(20'000 + i))) << i;
    }
}

}  // namespace
}  // namespace engine_test
