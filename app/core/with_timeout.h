#pragma once

// withTimeout(task, limit): awaits `task` for at most `limit` and throws TimeoutError when the
// limit passes first. Only the waiting stops: the task runs on (owned by the awaiting task's
// scope, or by nobody) and its late result or failure is dropped.
#include <chrono>

#include "app/core/clock.h"
#include "app/core/completion.h"
#include "app/core/runner.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"

namespace vorn::core {

namespace detail {

// Hands a driver that outlived its waiter to the scope, or lets it end on its own.
inline void keepRunning(RunnerHandle runner, TaskScope* scope) {
    if (scope != nullptr) {
        scope->adopt(std::move(runner));
    } else {
        detach(std::move(runner));
    }
}

}  // namespace detail

template <class T>
Task<T> withTimeout(Task<T> task, std::chrono::milliseconds limit) {
    TaskScope* scope = co_await detail::CurrentScope{};
    Completion<T> result;
    auto runner = detail::startOwned(
        std::move(task), [result](Outcome<T> outcome) { result.settle(std::move(outcome)); },
        scope);
    ScheduledCallPtr alarm;
    if (!result.delivered()) {
        alarm = currentClock().schedule(
            limit, [result, limit] { result.fail(std::make_exception_ptr(TimeoutError(limit))); });
    }
    try {
        co_return co_await result;
    } catch (const TimeoutError&) {
        if (!runner.finished()) {
            detail::keepRunning(std::move(runner), scope);
        }
        throw;
    }
}

}  // namespace vorn::core
