#pragma once

// Detached tasks. spawn() starts a task now and lets the caller go on once it first suspends.
// A TaskScope owns the tasks started through it: destroying the scope destroys their frames, so
// they never resume, and every awaitable inside them cancels its GLib source or GCancellable.
// A scope destroyed by its own running task is torn down once that task suspends next.
// A failure that escapes a detached task goes to the guarded-zone handler; cancellation is an
// ordinary end, not a failure.
#include <cstddef>
#include <list>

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
