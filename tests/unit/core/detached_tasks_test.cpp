// Tests spawn() and TaskScope with a ManualClock: tasks sleep on the test's clock, the test moves
// time and destroys scopes, and checks which steps ran, whether destroyed frames were resumed or
// left timers behind, and what reached the guarded zone. runToEnd is driven the same way, with
// the awaiting caller and the owning scope destroyed in turn while the work is in flight.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/loop.h"
#include "app/core/task_scope.h"
#include "app/core/waits.h"
#include "tests/unit/core/manual_time.h"

namespace vorn::core {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Notes when the frame that holds it is destroyed.
struct FrameProbe {
    // Points at a flag of the test, which has to outlive the frame.
    bool* destroyed;
    ~FrameProbe() { *destroyed = true; }
};

// One entry on each side of the sleep, so the log shows how far the frame got before it was
// destroyed.
Task<void> logsAroundSleep(Log* log, std::chrono::milliseconds delay) {
    log->push_back("before sleep");
    co_await sleep(delay);
    log->push_back("after sleep");
}

Task<void> failsAfter(std::chrono::milliseconds delay, std::string message) {
    co_await sleep(delay);
    throw std::runtime_error(message);
}

// Ends with the one exception that stands for cancellation and that spawn() must not report as an
// error.
Task<void> cancelledAfter(std::chrono::milliseconds delay) {
    co_await sleep(delay);
    throw Cancelled();
}

Task<void> nestedSleeper(bool* innerDestroyed, bool* resumed) {
    FrameProbe probe{innerDestroyed};
    co_await sleep(10s);
    *resumed = true;
}

// Puts a second frame around the sleeper. Only the inner one holds a timer, so destroying the
// outer must reach through to the inner to remove it.
Task<void> awaitsNestedSleeper(bool* outerDestroyed, bool* innerDestroyed, bool* resumed) {
    FrameProbe probe{outerDestroyed};
    co_await nestedSleeper(innerDestroyed, resumed);
    *resumed = true;
}

Task<void> destroysItsOwnScope(std::unique_ptr<TaskScope>* scope, Log* log) {
    co_await sleep(1s);
    // Destroys the scope that owns this running coroutine. The step has to finish normally, so the
    // frame may be destroyed only once it suspends.
    scope->reset();
    log->push_back("step that destroyed the scope finished");
    // The frame ends at this suspension, so the entry after it must never appear.
    co_await sleep(1s);
    log->push_back("resumed after its scope was destroyed");
}

// Work of an owner: a busy flag that only its own end clears, and a reply after `delay`.
Task<std::string> busyFor(std::chrono::milliseconds delay, bool* busy, bool* destroyed) {
    FrameProbe probe{destroyed};
    *busy = true;
    co_await sleep(delay);
    *busy = false;
    co_return "reply";
}

// The text-returning counterpart of failsAfter(), so its outcome can be kept in the same way as
// that of busyFor().
Task<std::string> failsWith(std::string message) {
    co_await sleep(1s);
    throw std::runtime_error(message);
}

using SpawnTest = ManualTimeTest;
using TaskScopeTest = ManualTimeTest;

TEST_F(SpawnTest, RunsUntilItsFirstSuspensionThenTheCallerContinues) {
    Log log;
    // The task's first step runs inside this call; control comes back when it reaches its sleep.
    spawn(logsAroundSleep(&log, 1s));
    log.push_back("caller");
    EXPECT_EQ(log, (Log{"before sleep", "caller"}));
    clock.advance(1s);
    EXPECT_EQ(log, (Log{"before sleep", "caller", "after sleep"}));
}

TEST_F(SpawnTest, EscapedFailureIsLoggedAsZoneErrorAndCancellationIsNot) {
    spawn(failsAfter(1s, "nobody awaited this"));
    spawn(cancelledAfter(1s));
    clock.advance(1s);
    ASSERT_EQ(zoneLines.size(), 1u);
    // rfind() with position 0 can match only at the start, so this checks the prefix and leaves
    // open what follows the first line.
    EXPECT_EQ(zoneLines[0].rfind("ZONE_ERROR: nobody awaited this\n", 0), 0u) << zoneLines[0];
}

TEST_F(SpawnTest, AFailingZoneLoggerDoesNotEndTheProcess) {
    // Replaces the logger with one that throws, so reporting the failure fails as well.
    setZoneLogger([](const std::string&) { throw std::runtime_error("log sink broken"); });
    spawn(failsAfter(1s, "first"));
    clock.advance(1s);
    Log log;
    // A second task that still starts and resumes shows that the loop survived.
    spawn(logsAroundSleep(&log, 1s));
    clock.advance(1s);
    EXPECT_EQ(log.back(), "after sleep");
}

TEST_F(SpawnTest, AThrowingDeferredCallIsReportedAndTheLoopGoesOn) {
    auto failing = callSoon([] { throw std::runtime_error("deferred call failed"); });
    bool later = false;
    auto next = callSoon([&later] { later = true; });
    // Turns the real GLib loop. TRUE makes each turn wait for something to be ready, and the
    // second call ends the loop, so a loop broken by the first call would leave this test hanging.
    while (!later) {
        g_main_context_iteration(loopContext(), TRUE);
    }
    ASSERT_EQ(zoneLines.size(), 1u);
    EXPECT_EQ(zoneLines[0].rfind("ZONE_ERROR: deferred call failed\n", 0), 0u) << zoneLines[0];
}

TEST_F(TaskScopeTest, DestroyedScopeDestroysItsTasksWhichNeverResume) {
    bool outerDestroyed = false;
    bool innerDestroyed = false;
    bool resumed = false;
    {
        TaskScope scope;
        scope.spawn(awaitsNestedSleeper(&outerDestroyed, &innerDestroyed, &resumed));
        // One task and one timer for two frames: the inner frame belongs to the outer one that
        // awaits it, not to the scope.
        EXPECT_EQ(scope.size(), 1u);
        EXPECT_EQ(clock.pending(), 1u);
    }
    EXPECT_TRUE(outerDestroyed);
    EXPECT_TRUE(innerDestroyed);
    EXPECT_EQ(clock.pending(), 0u) << "the sleep's timer outlived its frame";
    // Twice the length of the sleep, so a timer left behind would have fired on a dead frame.
    clock.advance(20s);
    EXPECT_FALSE(resumed);
}

TEST_F(TaskScopeTest, FinishedAndFailedTasksLeaveTheScope) {
    TaskScope scope;
    Log log;
    scope.spawn(logsAroundSleep(&log, 1s));
    scope.spawn(failsAfter(2s, "scoped failure"));
    EXPECT_EQ(scope.size(), 2u);
    clock.advance(1s);
    EXPECT_EQ(scope.size(), 1u);
    clock.advance(1s);
    EXPECT_EQ(scope.size(), 0u);
    ASSERT_EQ(zoneLines.size(), 1u);
    // A failed task leaves the scope like a finished one, and its error still reaches the zone.
    EXPECT_NE(zoneLines[0].find("scoped failure"), std::string::npos);
}

TEST_F(TaskScopeTest, TaskThatDestroysItsOwnScopeEndsAtItsNextSuspension) {
    auto scope = std::make_unique<TaskScope>();
    Log log;
    Log siblingLog;
    // The task gets the address of the scope's owner, so it can destroy the scope from inside.
    scope->spawn(destroysItsOwnScope(&scope, &log));
    scope->spawn(logsAroundSleep(&siblingLog, 5s));
    clock.advance(1s);
    EXPECT_EQ(log, (Log{"step that destroyed the scope finished"}));
    // Passes the task's second sleep and the sibling's 5 s. Neither may resume, since both
    // belonged to the destroyed scope.
    clock.advance(10s);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(siblingLog, (Log{"before sleep"}));
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(TaskScopeTest, CancelAllKeepsTheScopeUsable) {
    TaskScope scope;
    Log first;
    Log second;
    scope.spawn(logsAroundSleep(&first, 1s));
    // Ends the first task in its sleep but leaves the scope open for the next spawn.
    scope.cancelAll();
    scope.spawn(logsAroundSleep(&second, 1s));
    clock.advance(1s);
    EXPECT_EQ(first, (Log{"before sleep"}));
    EXPECT_EQ(second, (Log{"before sleep", "after sleep"}));
}

using RunToEndTest = ManualTimeTest;

TEST_F(RunToEndTest, TheAwaiterReceivesTheValueOrTheFailure) {
    TaskScope owner;
    bool busy = false;
    bool destroyed = false;
    std::optional<std::string> value;
    std::optional<std::string> failure;
    // The awaiting task is spawned on its own, while the work itself is held by `owner`; the tests
    // below destroy one side and keep the other.
    spawn(keepResult(owner.runToEnd(busyFor(1s, &busy, &destroyed)), &value));
    spawn(keepResult(owner.runToEnd(failsWith("refused")), &failure));
    EXPECT_TRUE(busy) << "the work starts as soon as it is awaited";
    EXPECT_EQ(owner.size(), 2u);
    clock.advance(1s);
    EXPECT_EQ(value, "reply");
    EXPECT_EQ(failure, "failed: refused");
    EXPECT_EQ(owner.size(), 0u);
    // Unlike a failure that escapes spawn(), this one is handed to somebody, so the zone must not
    // report it a second time.
    EXPECT_TRUE(zoneLines.empty()) << "a failure with an awaiter is the awaiter's";
}

TEST_F(RunToEndTest, ACallerThatGoesAwayLeavesTheWorkRunningToItsEnd) {
    TaskScope owner;
    bool busy = false;
    bool destroyed = false;
    std::optional<std::string> result;
    auto caller = std::make_unique<TaskScope>();
    caller->spawn(keepResult(owner.runToEnd(busyFor(1s, &busy, &destroyed)), &result));
    clock.advance(500ms);
    // Destroys only the waiting frame. The work is halfway and stays with its owner, so it can
    // still clear its busy flag.
    caller.reset();
    EXPECT_TRUE(busy);
    EXPECT_FALSE(destroyed);
    clock.advance(500ms);
    EXPECT_FALSE(busy) << "the work reached its end";
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(result.has_value()) << "the caller is gone and receives nothing";
    EXPECT_EQ(owner.size(), 0u);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(RunToEndTest, AnOwnerThatGoesAwayEndsTheWorkAndReleasesTheCaller) {
    auto owner = std::make_unique<TaskScope>();
    bool busy = false;
    bool destroyed = false;
    std::optional<std::string> result;
    spawn(keepResult(owner->runToEnd(busyFor(1s, &busy, &destroyed)), &result));
    clock.advance(500ms);
    // Destroys the work in its sleep. The caller is in no way part of this scope, so it has to be
    // told or it would wait forever.
    owner.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(clock.pending(), 0u) << "the work's sleep outlived its frame";
    clock.runReady();
    EXPECT_EQ(result, "failed: The operation's owner ended before the operation finished");
    // The flag is cleared only after the sleep, so it stays set: an owner that ends takes the rest
    // of the work with it.
    EXPECT_TRUE(busy) << "the destroyed work never resumed";
}

}  // namespace
}  // namespace vorn::core
