#pragma once

// whenAll(tasks): starts every task at once and waits until each has finished. A failure of one
// does not stop the others; once all are done, the first failure in list order is rethrown,
// otherwise the results come back in list order.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "app/core/completion.h"
#include "app/core/runner.h"
#include "app/core/task.h"

namespace vorn::core {

template <class T>
auto whenAll(std::vector<Task<T>> tasks)
    -> Task<std::conditional_t<std::is_void_v<T>, void, std::vector<T>>> {
    TaskScope* scope = co_await detail::CurrentScope{};
    struct Progress {
        std::vector<Outcome<T>> outcomes;
        std::size_t remaining;
        Completion<> allDone;
    };
    auto progress = std::make_shared<Progress>();
    progress->outcomes.resize(tasks.size());
    progress->remaining = tasks.size();
    if (tasks.empty()) {
        progress->allDone.complete();
    }

    std::vector<detail::RunnerHandle> runners;
    runners.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        runners.push_back(detail::startOwned(
            std::move(tasks[i]),
            [progress, i](Outcome<T> outcome) {
                progress->outcomes[i] = std::move(outcome);
                if (--progress->remaining == 0) {
                    progress->allDone.complete();
                }
            },
            scope));
    }
    co_await progress->allDone;

    for (auto& outcome : progress->outcomes) {
        if (outcome.failed()) {
            outcome.take();
        }
    }
    if constexpr (!std::is_void_v<T>) {
        std::vector<T> values;
        values.reserve(progress->outcomes.size());
        for (auto& outcome : progress->outcomes) {
            values.push_back(outcome.take());
        }
        co_return values;
    }
}

}  // namespace vorn::core
