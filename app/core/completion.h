#pragma once

// Completion<T>: a one-shot result that one coroutine awaits and some callback delivers later
// (a GIO callback, a channel reply, a timer). The first delivery wins; later ones are ignored.
// The waiting coroutine is resumed from an idle source, never from inside the delivering call.
// If the waiting frame is destroyed first, a late delivery finds nobody and is dropped.
// Copies share one result, so a callback can keep its own copy.
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

#include "app/core/loop.h"
#include "app/core/outcome.h"

namespace vorn::core {

template <class T = void>
class Completion {
    struct State {
        Outcome<T> outcome;
        bool delivered = false;
        std::coroutine_handle<> waiter;
        ScheduledCallPtr wakeUp;
    };

  public:
    Completion() : state_(std::make_shared<State>()) {}

    bool delivered() const { return state_->delivered; }

    template <class... V>
    void complete(V&&... value) const {
        if (!state_->delivered) {
            state_->outcome.setValue(std::forward<V>(value)...);
            deliver();
        }
    }
    void fail(std::exception_ptr error) const {
        if (!state_->delivered) {
            state_->outcome.setException(std::move(error));
            deliver();
        }
    }
    void settle(Outcome<T> outcome) const {
        if (!state_->delivered) {
            state_->outcome = std::move(outcome);
            deliver();
        }
    }

    class Awaiter {
      public:
        explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter() {
            // The frame is gone (or resumed): a delivery after this point wakes nobody.
            state_->waiter = {};
            state_->wakeUp.reset();
        }

        bool await_ready() const noexcept { return state_->delivered; }
        void await_suspend(std::coroutine_handle<> frame) noexcept { state_->waiter = frame; }
        T await_resume() { return state_->outcome.take(); }

      private:
        std::shared_ptr<State> state_;
    };
    Awaiter operator co_await() const { return Awaiter(state_); }

  private:
    void deliver() const {
        state_->delivered = true;
        if (auto waiter = state_->waiter) {
            state_->wakeUp = callSoon([waiter] { detail::resume(waiter); });
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace vorn::core
