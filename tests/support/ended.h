#pragma once

// Starts a task in a scope and keeps what it ended with, for tests that move a ManualClock and
// look at the outcome whenever they like.
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <type_traits>

#include "app/core/task.h"
#include "app/core/task_scope.h"

namespace channel_test {

template <class T>
struct Ended {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
};

template <class T>
vorn::core::Task<void> keep(vorn::core::Task<T> task, Ended<T>* ended) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            ended->value = true;
        } else {
            ended->value = co_await std::move(task);
        }
    } catch (...) {
        ended->error = std::current_exception();
    }
    ended->done = true;
}

// The exception a task ended with, as type E; nullopt (and a test failure) otherwise.
template <class E, class T>
std::optional<E> failureAs(const Ended<T>& ended) {
    if (!ended.error) {
        ADD_FAILURE() << "the task did not fail";
        return std::nullopt;
    }
    try {
        std::rethrow_exception(ended.error);
    } catch (const E& error) {
        return error;
    } catch (...) {
        ADD_FAILURE() << "the task failed with another kind of error";
    }
    return std::nullopt;
}

}  // namespace channel_test
