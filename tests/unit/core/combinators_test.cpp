// Tests withTimeout, whenAll, SharedOperation and Completion with a ManualClock: the awaited
// work sleeps on the test's clock, the test moves time step by step and checks what each waiter
// received, what kept running after its waiter left, and that nothing resumed a dead frame.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/completion.h"
#include "app/core/shared_operation.h"
#include "app/core/task_scope.h"
#include "app/core/waits.h"
#include "app/core/when_all.h"
#include "app/core/with_timeout.h"
#include "tests/unit/core/manual_time.h"

namespace vorn::core {
namespace {

using namespace std::chrono_literals;
using Result = std::optional<std::string>;

// Work that takes `duration`, counts how often it got to its end, and answers `reply`.
Task<std::string> work(std::chrono::milliseconds duration, std::string reply, int* finished) {
    co_await sleep(duration);
    // Reached only if the frame survives its sleep, so the counter tells work that ran to its end
    // from work that was destroyed on the way.
    ++*finished;
    co_return reply;
}

// Fails only after its sleep, so the exception arrives on a later turn of the clock and not while
// the task is being started.
Task<std::string> failingWork(std::chrono::milliseconds duration, std::string message) {
    co_await sleep(duration);
    throw std::runtime_error(message);
}

using WithTimeoutTest = ManualTimeTest;

// The limit ends the wait, not the work. The caller gets its failure at 1 s, the work still
// finishes at 5 s, and its reply goes nowhere.
TEST_F(WithTimeoutTest, LimitFiresWhileTheWorkGoesOnAndItsLateResultIsDropped) {
    TaskScope scope;
    int finished = 0;
    Result result;
    scope.spawn(keepResult(withTimeout(work(5s, "late reply", &finished), 1s), &result));
    clock.advance(1s);
    EXPECT_EQ(result, "failed: Timed out after 1000 ms");
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(scope.size(), 1u) << "the scope keeps the work that outlived its limit";
    clock.advance(4s);
    EXPECT_EQ(finished, 1) << "the work ran on after the limit";
    EXPECT_EQ(result, "failed: Timed out after 1000 ms");
    EXPECT_EQ(scope.size(), 0u);
    // The dropped result is not treated as an error of the zone.
    EXPECT_TRUE(zoneLines.empty());
}

TEST_F(WithTimeoutTest, WorkWithinTheLimitGivesItsValueOrItsOwnFailure) {
    TaskScope scope;
    int finished = 0;
    Result value;
    Result failure;
    scope.spawn(keepResult(withTimeout(work(1s, "in time", &finished), 5s), &value));
    scope.spawn(keepResult(withTimeout(failingWork(1s, "refused"), 5s), &failure));
    clock.advance(1s);
    EXPECT_EQ(value, "in time");
    EXPECT_EQ(failure, "failed: refused");
    // Both calls ended at 1 s with 4 s of their limits left, so those timers must have been
    // removed.
    EXPECT_EQ(clock.pending(), 0u) << "the limit's timer outlived the wait";
}

TEST_F(WithTimeoutTest, WorkThatOutlivedItsLimitDiesWithTheScope) {
    int finished = 0;
    Result result;
    {
        TaskScope scope;
        scope.spawn(keepResult(withTimeout(work(5s, "late reply", &finished), 1s), &result));
        // The limit has fired, and only the sleeping work is left for the end of the scope to
        // destroy.
        clock.advance(1s);
    }
    // Goes well past the 5 s mark at which the work would have finished had its frame survived.
    clock.advance(10s);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(clock.pending(), 0u);
}

using WhenAllTest = ManualTimeTest;

// Writes each result followed by a space, so the order can be read from one string and three
// results end in a space too. If whenAll() throws, the loop is skipped and the exception goes on
// to the awaiter.
Task<std::string> joined(std::vector<Task<std::string>> tasks) {
    std::string text;
    for (const auto& part : co_await whenAll(std::move(tasks))) {
        text += part + " ";
    }
    co_return text;
}

TEST_F(WhenAllTest, ResultsComeInListOrderWhateverOrderTheyFinishIn) {
    int finished = 0;
    std::vector<Task<std::string>> tasks;
    tasks.push_back(work(3s, "a", &finished));
    tasks.push_back(work(1s, "b", &finished));
    tasks.push_back(work(2s, "c", &finished));
    Result result;
    spawn(keepResult(joined(std::move(tasks)), &result));
    // "b" and "c" are done by now, but nothing is handed out until "a" finishes at 3 s.
    clock.advance(2s);
    EXPECT_FALSE(result.has_value());
    clock.advance(1s);
    EXPECT_EQ(result, "a b c ");
}

// The third task fails at 1 s and the second at 2 s, but the second is reported, because its place
// in the list counts and not the time of failure.
TEST_F(WhenAllTest, AFailureWaitsForTheOthersAndTheFirstInListOrderIsRethrown) {
    int finished = 0;
    std::vector<Task<std::string>> tasks;
    tasks.push_back(work(3s, "slow", &finished));
    tasks.push_back(failingWork(2s, "second failed"));
    tasks.push_back(failingWork(1s, "third failed"));
    Result result;
    spawn(keepResult(joined(std::move(tasks)), &result));
    clock.advance(2s);
    EXPECT_FALSE(result.has_value());
    clock.advance(1s);
    // The slow task ran to its end; a failure beside it does not cancel it.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(result, "failed: second failed");
}

TEST_F(WhenAllTest, EmptyListIsDoneAtOnce) {
    Result result;
    spawn(keepResult(joined({}), &result));
    // No time passes here: with nothing to wait for, the empty result needs only the work that is
    // already ready.
    clock.runReady();
    EXPECT_EQ(result, "");
}

// A client with one request in flight per purpose.
struct Fetcher {
    int requests = 0;
    std::chrono::milliseconds duration = 1s;
    bool fail = false;
    // Declared last and so destroyed first, while the members that a running request reads through
    // `this` still exist.
    SharedOperation<std::string> inFlight;

    Task<std::string> fetch() {
        // The function given to run() is called only when no request is in flight; otherwise the
        // caller joins the one that is.
        return inFlight.run([this] { return request(); });
    }
    Task<std::string> request() {
        // Kept in the frame, so the reply names the request that was started, whatever the counter
        // says after the sleep.
        int number = ++requests;
        co_await sleep(duration);
        if (fail) {
            throw std::runtime_error("request " + std::to_string(number) + " failed");
        }
        co_return "reply " + std::to_string(number);
    }
};

using SharedOperationTest = ManualTimeTest;

TEST_F(SharedOperationTest, AwaitersOfTheRunInFlightShareOneRequest) {
    Fetcher fetcher;
    Result first;
    Result second;
    spawn(keepResult(fetcher.fetch(), &first));
    clock.advance(500ms);
    spawn(keepResult(fetcher.fetch(), &second));
    // The second caller joined halfway and waits only the remaining 500 ms, since the request is
    // timed from its own start.
    clock.advance(500ms);
    EXPECT_EQ(fetcher.requests, 1);
    EXPECT_EQ(first, "reply 1");
    EXPECT_EQ(second, "reply 1");

    // Only a run in flight is shared. Its reply is not kept for later callers.
    Result third;
    spawn(keepResult(fetcher.fetch(), &third));
    clock.advance(1s);
    EXPECT_EQ(fetcher.requests, 2) << "a call after the run ended starts a new one";
    EXPECT_EQ(third, "reply 2");
}

TEST_F(SharedOperationTest, EveryAwaiterReceivesTheFailure) {
    Fetcher fetcher;
    fetcher.fail = true;
    Result first;
    Result second;
    spawn(keepResult(fetcher.fetch(), &first));
    spawn(keepResult(fetcher.fetch(), &second));
    clock.advance(1s);
    EXPECT_EQ(first, "failed: request 1 failed");
    EXPECT_EQ(second, "failed: request 1 failed");
}

TEST_F(SharedOperationTest, ACallerThatLeavesDoesNotStopTheRunForTheOthers) {
    Fetcher fetcher;
    Result leaving;
    Result staying;
    auto leavingScope = std::make_unique<TaskScope>();
    // The caller that leaves is the one whose call started the request, so the run cannot belong
    // to its first caller.
    leavingScope->spawn(keepResult(fetcher.fetch(), &leaving));
    spawn(keepResult(fetcher.fetch(), &staying));
    clock.advance(500ms);
    leavingScope.reset();
    clock.advance(500ms);
    EXPECT_FALSE(leaving.has_value());
    EXPECT_EQ(staying, "reply 1");
}

TEST_F(SharedOperationTest, DestroyingTheOperationReleasesItsWaitersWithAnError) {
    auto fetcher = std::make_unique<Fetcher>();
    Result result;
    spawn(keepResult(fetcher->fetch(), &result));
    clock.advance(500ms);
    // Ends the operation in the middle of its request. The waiter lives in another scope and would
    // hang forever if it were not released with an error.
    fetcher.reset();
    clock.advance(1s);
    EXPECT_EQ(result, "failed: The shared operation ended before it finished");
    EXPECT_EQ(clock.pending(), 0u);
}

// The completion is passed by value; copies share one state, so completing the test's copy wakes
// the waiter on this one.
Task<void> awaitsCompletion(Completion<std::string> completion, std::vector<std::string>* log) {
    log->push_back("got " + co_await completion);
}

using CompletionTest = ManualTimeTest;

TEST_F(CompletionTest, WaiterResumesFromTheLoopNotInsideTheDeliveringCall) {
    Completion<std::string> completion;
    std::vector<std::string> log;
    spawn(awaitsCompletion(completion, &log));
    completion.complete("first");
    // Only the first delivery counts; the second is ignored.
    completion.complete("second");
    log.push_back("delivering call returned");
    // The waiter resumes here and not inside complete(), so code that delivers a value is never
    // interrupted by the code that receives it.
    clock.runReady();
    EXPECT_EQ(log, (std::vector<std::string>{"delivering call returned", "got first"}));
}

TEST_F(CompletionTest, DeliveryAfterTheWaitingFrameWasDestroyedIsDropped) {
    Completion<std::string> completion;
    std::vector<std::string> log;
    {
        TaskScope scope;
        scope.spawn(awaitsCompletion(completion, &log));
    }
    // The completion outlives the frame that waited on it, so it must have forgotten that frame by
    // now.
    completion.complete("too late");
    clock.runReady();
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace vorn::core
