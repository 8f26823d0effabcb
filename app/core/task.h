#pragma once

// Task<T>: the coroutine type of the app. A task is lazy (nothing runs until it is awaited or
// spawned), move-only, and keeps its result as value-or-exception; awaiting it runs it and
// rethrows its failure at the co_await. Awaiting an empty or already awaited task throws
// TaskError instead of producing garbage.
#include <coroutine>
#include <type_traits>
#include <utility>

#include "app/core/outcome.h"

namespace vorn::core {

class TaskScope;

namespace detail {

// What every frame of ours knows: who resumes it when it finishes, and the scope its root task
// belongs to (so work that must outlive a time limit can be handed to that scope).
struct PromiseBase {
    std::coroutine_handle<> continuation;
    TaskScope* scope = nullptr;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
            auto next = self.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

// Hands the awaiting frame's scope down to a child frame.
template <class ChildPromise, class ParentPromise>
void inheritScope(ChildPromise& child, std::coroutine_handle<ParentPromise> parent) {
    if constexpr (std::is_base_of_v<PromiseBase, ParentPromise>) {
        child.scope = parent.promise().scope;
    }
}

// The scope of the frame that is about to suspend; the awaitables below read it.
template <class P>
TaskScope* scopeOf(std::coroutine_handle<P> frame) {
    if constexpr (std::is_base_of_v<PromiseBase, P>) {
        return frame.promise().scope;
    } else {
        return nullptr;
    }
}

// Reads the scope of the frame that awaits it, without suspending.
struct CurrentScope {
    TaskScope* scope = nullptr;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> frame) noexcept {
        scope = scopeOf(frame);
        return false;
    }
    TaskScope* await_resume() const noexcept { return scope; }
};

template <class T>
struct TaskPromiseResult : PromiseBase {
    Outcome<T> outcome;
    void return_value(T value) { outcome.setValue(std::move(value)); }
};
template <>
struct TaskPromiseResult<void> : PromiseBase {
    Outcome<void> outcome;
    void return_void() { outcome.setValue(); }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
    static_assert(!std::is_reference_v<T>, "a task keeps its result by value");

  public:
    struct promise_type : detail::TaskPromiseResult<T> {
        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        void unhandled_exception() { this->outcome.setException(std::current_exception()); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(frame_); }

    struct Awaiter {
        Handle frame;

        bool await_ready() const noexcept { return !frame || frame.done(); }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            frame.promise().continuation = parent;
            detail::inheritScope(frame.promise(), parent);
            return frame;
        }
        T await_resume() {
            if (!frame) {
                throw TaskError("Awaited an empty task");
            }
            return frame.promise().outcome.take();
        }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{frame_}; }
    Awaiter operator co_await() & noexcept { return Awaiter{frame_}; }

  private:
    explicit Task(Handle frame) : frame_(frame) {}
    void reset() {
        if (frame_) {
            std::exchange(frame_, {}).destroy();
        }
    }

    Handle frame_;
};

}  // namespace vorn::core
