#pragma once

// The driver underneath spawn, scopes, time limits, whenAll and shared operations: a frame that
// awaits one task and hands its outcome to a sink. Its owner decides its lifetime: a handle
// (destroyed with the handle), a scope (destroyed with the scope), or nobody (it destroys
// itself when the task ends).
#include <coroutine>
#include <exception>
#include <utility>

#include "app/core/loop.h"
#include "app/core/task.h"

namespace vorn::core::detail {

void scopeForget(TaskScope* scope, std::coroutine_handle<> frame);

struct RunnerPromise;
using RunnerFrame = std::coroutine_handle<RunnerPromise>;

struct Runner {
    using promise_type = RunnerPromise;
    RunnerFrame frame;
};

struct RunnerPromise : PromiseBase {
    enum class Owner { handle, scope, nobody };
    Owner owner = Owner::handle;

    Runner get_return_object() { return Runner{RunnerFrame::from_promise(*this)}; }
    void return_void() {}
    // The driver catches everything it awaits; nothing can reach the promise.
    void unhandled_exception() noexcept { std::terminate(); }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        void await_suspend(RunnerFrame self) noexcept {
            switch (self.promise().owner) {
                case Owner::handle:
                    break;  // whoever holds the handle destroys the finished frame
                case Owner::scope:
                    scopeForget(self.promise().scope, self);
                    self.destroy();
                    break;
                case Owner::nobody:
                    self.destroy();
                    break;
            }
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

// Owns a driver frame; destroying the handle destroys the frame wherever it stands.
class RunnerHandle {
  public:
    RunnerHandle() = default;
    explicit RunnerHandle(RunnerFrame frame) : frame_(frame) {}
    RunnerHandle(RunnerHandle&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    RunnerHandle& operator=(RunnerHandle&& other) noexcept {
        if (this != &other) {
            reset();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    ~RunnerHandle() { reset(); }

    bool finished() const { return frame_ && frame_.done(); }
    RunnerFrame release() { return std::exchange(frame_, {}); }
    void reset() {
        if (auto frame = std::exchange(frame_, {})) {
            destroyFrame(frame);
        }
    }

  private:
    RunnerFrame frame_;
};

template <class T, class Sink>
Runner drive(Task<T> task, Sink sink) {
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.setValue();
        } else {
            outcome.setValue(co_await std::move(task));
        }
    } catch (...) {
        outcome.setException(std::current_exception());
    }
    sink(std::move(outcome));
}

// Runs `task` until its first suspension under a handle that owns it; `sink` receives the
// outcome. The task's frames belong to `scope` for anything they hand over.
template <class T, class Sink>
RunnerHandle startOwned(Task<T> task, Sink sink, TaskScope* scope) {
    RunnerFrame frame = drive(std::move(task), std::move(sink)).frame;
    frame.promise().scope = scope;
    RunnerHandle handle(frame);
    resume(frame);
    return handle;
}

// Gives an owned driver up: it destroys itself when its task ends, or now if it already has.
void detach(RunnerHandle handle);

}  // namespace vorn::core::detail
