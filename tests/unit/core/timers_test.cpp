// Tests the RAII timers and plain waits. Most cases run on a ManualClock and count callbacks as
// the test moves time; the last ones use the real GLib loop and system clock, and only check
// order and cancellation, never durations.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/task_scope.h"
#include "app/core/testing/run_task.h"
#include "app/core/timer.h"
#include "app/core/waits.h"
#include "tests/unit/core/manual_time.h"

namespace vorn::core {
namespace {

using namespace std::chrono_literals;

using TimerTest = ManualTimeTest;

TEST_F(TimerTest, OneShotFiresOnceAtItsTimeUnlessCancelled) {
    int fired = 0;
    int cancelledFired = 0;
    Timer timer(1s, [&] { ++fired; });
    Timer cancelled(1s, [&] { ++cancelledFired; });
    cancelled.cancel();
    // Stops one millisecond before both timers are due, which pins the firing time from below.
    clock.advance(999ms);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer.active());
    // Moves far past the due time, to 10.999 s, so a timer that armed itself again would be
    // counted more than once.
    clock.advance(10s);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.active());
    EXPECT_EQ(cancelledFired, 0);
}

TEST_F(TimerTest, DestroyedTimerNeverFires) {
    int fired = 0;
    {
        Timer timer(1s, [&] { ++fired; });
        PeriodicTimer periodic(1s, [&] { ++fired; });
    }
    clock.advance(5s);
    EXPECT_EQ(fired, 0);
    // Silence alone would not prove removal: this shows that the destructors also took their
    // scheduled calls off the clock.
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(TimerTest, PeriodicTicksEveryPeriodUntilCancelled) {
    int ticks = 0;
    PeriodicTimer timer(1s, [&] { ++ticks; });
    // Ticks fall due at 1, 2 and 3 s within these 3.5 s. The next one, due at 4 s, is still
    // waiting when cancel() drops it.
    clock.advance(3500ms);
    EXPECT_EQ(ticks, 3);
    timer.cancel();
    clock.advance(5s);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.active());
}

TEST_F(TimerTest, TimersMayDestroyThemselvesFromTheirCallback) {
    int ticks = 0;
    // Both pointers are declared before the timers are made, because each callback captures its
    // own pointer by reference and resets it while the timer is calling it.
    std::unique_ptr<PeriodicTimer> periodic;
    std::unique_ptr<Timer> oneShot;
    periodic = std::make_unique<PeriodicTimer>(1s, [&] {
        // The second tick destroys the timer from inside its own callback. The 10 s advance below
        // has room for ten ticks, so a count of 2 shows that none follows the reset.
        if (++ticks == 2) {
            periodic.reset();
        }
    });
    oneShot = std::make_unique<Timer>(1s, [&] { oneShot.reset(); });
    clock.advance(10s);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(oneShot, nullptr);
    EXPECT_EQ(clock.pending(), 0u);
}

// Logs a line only after each wait, so the log shows how many frames have reached the task. The
// log must outlive the task.
Task<void> logsFrames(std::vector<std::string>* log) {
    co_await nextFrame();
    log->push_back("frame 1");
    co_await nextFrame();
    log->push_back("frame 2");
}

using NextFrameTest = ManualTimeTest;

TEST_F(NextFrameTest, WithoutAFrameClockTheNextFrameIsAnIdleCallback) {
    std::vector<std::string> log;
    spawn(logsFrames(&log));
    // spawn has run the task as far as its first nextFrame(), and nothing is logged until the
    // clock runs its ready calls.
    EXPECT_TRUE(log.empty());
    // One call is enough for both frames: the second wait is queued while the first callback runs,
    // and runReady picks up that one too.
    clock.runReady();
    EXPECT_EQ(log, (std::vector<std::string>{"frame 1", "frame 2"}));
}

TEST_F(NextFrameTest, APluggedInFrameClockDecidesWhenFramesHappen) {
    std::vector<std::function<void()>> frameCallbacks;
    // A handle that does nothing when dropped; the callbacks stay in the test's vector until the
    // test calls them.
    struct NoCancel : ScheduledCall {};
    setFrameScheduler([&](std::function<void()> callback) -> ScheduledCallPtr {
        frameCallbacks.push_back(std::move(callback));
        return std::make_unique<NoCancel>();
    });
    std::vector<std::string> log;
    spawn(logsFrames(&log));
    // With a frame scheduler in place, running the ready calls no longer counts as a frame, so the
    // log stays empty.
    clock.runReady();
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(frameCallbacks.size(), 1u);
    frameCallbacks[0]();
    EXPECT_EQ(log, (std::vector<std::string>{"frame 1"}));
    // Restores the default while frameCallbacks, which the scheduler captures by reference, still
    // exists. The second frame was requested earlier, so its callback is already in the vector and
    // still resumes the task.
    setFrameScheduler({});
    ASSERT_EQ(frameCallbacks.size(), 2u);
    frameCallbacks[1]();
    EXPECT_EQ(log, (std::vector<std::string>{"frame 1", "frame 2"}));
}

Task<std::string> sleepsThenReportsTimers(bool* destroyedTimerFired) {
    auto doomed =
        std::make_unique<Timer>(1ms, [destroyedTimerFired] { *destroyedTimerFired = true; });
    doomed.reset();
    bool oneShotFired = false;
    Timer timer(1ms, [&oneShotFired] { oneShotFired = true; });
    // Both 1 ms due times are well past when this sleep ends, so the result depends on order and
    // not on exact durations. The timer lives in the coroutine frame and stays armed across the
    // suspension.
    co_await sleep(20ms);
    co_return oneShotFired ? "timer fired" : "timer silent";
}

TEST(SystemClockTimers, RealTimersFireAndDestroyedOnesStaySilent) {
    bool destroyedTimerFired = false;
    EXPECT_EQ(testing::runTask(sleepsThenReportsTimers(&destroyedTimerFired)), "timer fired");
    EXPECT_FALSE(destroyedTimerFired);
}

}  // namespace
}  // namespace vorn::core
