#pragma once

// SharedOperation<T>: one request in flight for every caller. The first caller starts the work;
// callers that arrive while it runs wait for the same run and all receive its value or its
// failure. A caller that goes away does not stop the run. Destroying the SharedOperation
// destroys the run, and callers still waiting get AbandonedError.
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/core/completion.h"
#include "app/core/errors.h"
#include "app/core/runner.h"
#include "app/core/task.h"

namespace vorn::core {

template <class T>
class SharedOperation {
  public:
    SharedOperation() = default;
    SharedOperation(const SharedOperation&) = delete;
    SharedOperation& operator=(const SharedOperation&) = delete;
    ~SharedOperation() {
        if (flight_) {
            for (auto& waiter : flight_->waiters) {
                waiter.fail(std::make_exception_ptr(
                    AbandonedError("The shared operation ended before it finished")));
            }
        }
    }

    bool running() const { return static_cast<bool>(flight_); }

    // Joins the run in flight, or starts `start()` when none is. `start` is only called when a
    // new run begins.
    template <class Start>
    Task<T> run(Start start) {
        Completion<T> mine;
        bool begins = !flight_;
        if (begins) {
            flight_ = std::make_shared<Flight>();
        }
        flight_->waiters.push_back(mine);
        if (begins) {
            launch(start());
        }
        co_return co_await mine;
    }

  private:
    struct Flight {
        std::vector<Completion<T>> waiters;
        detail::RunnerHandle runner;
    };

    void launch(Task<T> work) {
        // Held here too: work that ends before its first suspension clears flight_ at once.
        auto flight = flight_;
        flight->runner = detail::startOwned(
            std::move(work),
            // The sink runs inside the driver, which this object owns until the sink detaches it,
            // so `this` is alive here.
            [this](Outcome<T> outcome) {
                auto ended = std::exchange(flight_, nullptr);
                detail::detach(std::move(ended->runner));
                std::exception_ptr failure;
                std::optional<Value> value;
                try {
                    if constexpr (std::is_void_v<T>) {
                        outcome.take();
                    } else {
                        value.emplace(outcome.take());
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
                for (auto& waiter : ended->waiters) {
                    if (failure) {
                        waiter.fail(failure);
                    } else if constexpr (std::is_void_v<T>) {
                        waiter.complete();
                    } else {
                        waiter.complete(*value);
                    }
                }
            },
            nullptr);
    }

    struct Unit {};
    using Value = std::conditional_t<std::is_void_v<T>, Unit, T>;

    std::shared_ptr<Flight> flight_;
};

}  // namespace vorn::core
