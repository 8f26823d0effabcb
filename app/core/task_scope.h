#pragma once

// Detached tasks. spawn() starts a task now and lets the caller go on once it first suspends.
// A TaskScope owns the tasks started through it: destroying the scope destroys their frames, so
// they never resume, and every awaitable inside them cancels its GLib source or GCancellable.
// A scope destroyed by its own running task is torn down once that task suspends next.
// A failure that escapes a detached task goes to the guarded-zone handler; cancellation is an
// ordinary end, not a failure.
//
// runToEnd() is for operations that must outlive whoever awaits them (a sign-in, a data load, a
// connect of an app-wide state object): the work belongs to the scope, the awaiter only waits.
#include <cstddef>
#include <exception>
#include <list>
#include <memory>
#include <utility>

#include "app/core/completion.h"
#include "app/core/errors.h"
#include "app/core/runner.h"
#include "app/core/task.h"

namespace vorn::core {

namespace detail {
void reportEscaped(std::exception_ptr error) noexcept;

template <class T>
auto escapedToZone() {
    return [](Outcome<T> outcome) {
        if (outcome.failed()) {
            try {
                outcome.take();
            } catch (...) {
                reportEscaped(std::current_exception());
            }
        }
    };
}

// Hands a task's outcome to its awaiter. When the task's frame is destroyed before it ended (its
// scope went away), the awaiter is released with AbandonedError instead of waiting for good.
template <class T>
auto settleOrAbandon(Completion<T> result) {
    struct Delivery {
        explicit Delivery(Completion<T> awaited) : result(std::move(awaited)) {}
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;
        // A result already delivered makes this a no-op.
        ~Delivery() {
            result.fail(std::make_exception_ptr(
                AbandonedError("The operation's owner ended before the operation finished")));
        }
        Completion<T> result;
    };
    auto delivery = std::make_shared<Delivery>(std::move(result));
    return [delivery](Outcome<T> outcome) { delivery->result.settle(std::move(outcome)); };
}
}  // namespace detail

// Starts `task` without an owner; it lives until it ends.
template <class T>
void spawn(Task<T> task) {
    detail::detach(detail::startOwned(std::move(task), detail::escapedToZone<T>(), nullptr));
}

class TaskScope {
  public:
    TaskScope() = default;
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;
    ~TaskScope() { cancelAll(); }

    template <class T>
    void spawn(Task<T> task) {
        adopt(detail::startOwned(std::move(task), detail::escapedToZone<T>(), this));
    }

    // Awaiting the result starts `task` in this scope and waits for its value or failure. The
    // work is the scope's: an awaiter that goes away only stops waiting, and the work runs on to
    // its end. Destroying the scope ends the work, and an awaiter still waiting gets
    // AbandonedError.
    template <class T>
    Task<T> runToEnd(Task<T> task) {
        Completion<T> result;
        adopt(detail::startOwned(std::move(task), detail::settleOrAbandon(result), this));
        co_return co_await result;
    }

    // Destroys every task of the scope; the scope stays usable.
    void cancelAll();

    // Tasks of this scope that have not ended.
    std::size_t size() const { return frames_.size(); }

    // Takes over a running driver (a task that outlived its time limit).
    void adopt(detail::RunnerHandle runner);

  private:
    friend void detail::scopeForget(TaskScope* scope, std::coroutine_handle<> frame);

    std::list<detail::RunnerFrame> frames_;
};

}  // namespace vorn::core
