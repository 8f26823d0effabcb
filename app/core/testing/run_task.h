#pragma once

// Runs a task to its end on the real loop (tests and tools): iterates the loop context until the
// task has finished, then returns its value or rethrows its failure. Not for tasks that wait on
// a ManualClock, which only moves when the test moves it.
#include <glib.h>

#include <utility>

#include "app/core/runner.h"
#include "app/core/task.h"

namespace vorn::core::testing {

template <class T>
T runTask(Task<T> task) {
    Outcome<T> outcome;
    bool finished = false;
    auto runner = detail::startOwned(
        std::move(task),
        [&outcome, &finished](Outcome<T> result) {
            outcome = std::move(result);
            finished = true;
        },
        nullptr);
    while (!finished) {
        g_main_context_iteration(loopContext(), TRUE);
    }
    return outcome.take();
}

}  // namespace vorn::core::testing
