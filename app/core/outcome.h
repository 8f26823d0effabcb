#pragma once

// The result of a finished task: a value, or the exception it ended with. Taking the result
// consumes it, so a second take is reported instead of handing out a moved-from value.
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/core/errors.h"

namespace vorn::core {

template <class T>
class Outcome {
    struct Unit {};
    using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

  public:
    bool ready() const { return !std::holds_alternative<std::monostate>(state_); }
    bool failed() const { return std::holds_alternative<std::exception_ptr>(state_); }

    template <class... V>
    void setValue(V&&... value) {
        state_.template emplace<Stored>(std::forward<V>(value)...);
    }
    void setException(std::exception_ptr error) {
        state_.template emplace<std::exception_ptr>(std::move(error));
    }

    // Hands out the value or rethrows the failure, and leaves the outcome empty.
    T take() {
        auto state = std::exchange(state_, std::monostate{});
        if (auto* error = std::get_if<std::exception_ptr>(&state)) {
            std::rethrow_exception(*error);
        }
        auto* value = std::get_if<Stored>(&state);
        if (value == nullptr) {
            throw TaskError(
                "Awaited a task that has no result: it never ran or was already awaited");
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*value);
        }
    }

  private:
    std::variant<std::monostate, Stored, std::exception_ptr> state_;
};

}  // namespace vorn::core
