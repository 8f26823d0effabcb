// Tests the task type on a real GLib loop: tasks await other tasks (runTask drives the loop) and
// the test checks what arrives at each co_await: values, failures thrown before and after a
// suspension, and the TaskError for awaiting a task that holds no result.
#include "app/core/task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "app/core/testing/run_task.h"
#include "app/core/waits.h"

namespace vorn::core {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

static_assert(!std::is_copy_constructible_v<Task<int>>);
static_assert(std::is_nothrow_move_constructible_v<Task<int>>);

Task<int> answerAfterSuspension(int value) {
    co_await sleep(1ms);
    co_return value;
}

Task<int> failsAfterSuspension(std::string message) {
    co_await sleep(1ms);
    throw std::runtime_error(message);
}

Task<int> failsAtOnce(std::string message) {
    throw std::runtime_error(message);
    co_return 0;
}

Task<std::string> catchesAtTheAwait(bool suspendFirst) {
    try {
        int value = 0;
        if (suspendFirst) {
            value = co_await failsAfterSuspension("late failure");
        } else {
            value = co_await failsAtOnce("early failure");
        }
        co_return "value " + std::to_string(value);
    } catch (const std::runtime_error& e) {
        co_return std::string("caught ") + e.what();
    }
}

Task<int> sumOfChain(int depth) {
    if (depth == 0) {
        co_return co_await answerAfterSuspension(1);
    }
    co_return 1 + co_await sumOfChain(depth - 1);
}

Task<void> marksRun(bool* ran) {
    *ran = true;
    co_return;
}

Task<int> awaitsTwice() {
    auto task = answerAfterSuspension(1);
    int first = co_await task;
    int second = co_await task;
    co_return first + second;
}

Task<int> awaitsEmpty() {
    Task<int> empty;
    co_return co_await std::move(empty);
}

TEST(Task, ValuesTravelUpAChainOfAwaits) {
    EXPECT_EQ(runTask(sumOfChain(50)), 51);
}

TEST(Task, FailureIsRethrownAtTheAwaitBeforeAndAfterASuspension) {
    EXPECT_EQ(runTask(catchesAtTheAwait(false)), "caught early failure");
    EXPECT_EQ(runTask(catchesAtTheAwait(true)), "caught late failure");
}

TEST(Task, NothingRunsUntilTheTaskIsAwaited) {
    bool ran = false;
    { auto neverAwaited = marksRun(&ran); }
    EXPECT_FALSE(ran);
    auto task = marksRun(&ran);
    EXPECT_FALSE(ran);
    runTask(std::move(task));
    EXPECT_TRUE(ran);
}

TEST(Task, AwaitingWithoutAResultIsAnError) {
    EXPECT_THROW(runTask(awaitsTwice()), TaskError);
    EXPECT_THROW(runTask(awaitsEmpty()), TaskError);
}

}  // namespace
}  // namespace vorn::core
