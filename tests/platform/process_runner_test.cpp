// Tests the process runner with real child processes started through /bin/sh on the real GLib
// loop: exit codes and both outputs, an empty standard input, a program that does not exist,
// and a run stopped by its time limit (the test checks the child's pid afterwards).
#include "app/platform/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "app/core/gio_call.h"
#include "app/core/testing/run_task.h"
#include "tests/support/temp_folder.h"

namespace vorn::platform {
namespace {

using namespace std::chrono_literals;
using core::testing::runTask;

TEST(GioProcessRunner, CollectsExitCodeAndBothOutputs) {
    GioProcessRunner runner;
    ProcessResult result = runTask(
        runner.run({"sh", "-c", "echo 'dev eth0 proto dhcp'; echo warning >&2; exit 3"}, 10s));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, "dev eth0 proto dhcp\n");
    EXPECT_EQ(result.standardError, "warning\n");
}

TEST(GioProcessRunner, ProgramReadsAnEmptyStandardInput) {
    GioProcessRunner runner;
    ProcessResult result = runTask(runner.run({"cat"}, 10s));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "");
}

TEST(GioProcessRunner, ProcessEndedBySignalHasNoExitCode) {
    GioProcessRunner runner;
    ProcessResult result = runTask(runner.run({"sh", "-c", "kill -TERM $$"}, 10s));
    EXPECT_EQ(result.exitCode, std::nullopt);
}

TEST(GioProcessRunner, MissingProgramIsAGioError) {
    GioProcessRunner runner;
    EXPECT_THROW(runTask(runner.run({"vorn-no-such-program"}, 10s)), core::GioError);
}

TEST(GioProcessRunner, TimeLimitKillsTheProcess) {
    TempFolder folder;
    std::string pidFile = (folder.path() / "pid").string();
    GioProcessRunner runner;
    EXPECT_THROW(
        runTask(runner.run({"sh", "-c", "echo $$ > " + pidFile + "; exec sleep 600"}, 300ms)),
        core::TimeoutError);
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    // GLib reaps the killed child in the background; wait for that, never for a fixed time.
    while (kill(pid, 0) == 0) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace vorn::platform
