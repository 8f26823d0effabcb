#pragma once

// A value that tells its listeners when it changes. Setting the value it already holds tells
// nobody, so a screen rebuilds only for a real change.
#include <functional>
#include <utility>

#include "app/core/signal.h"

namespace vorn::core {

template <class T>
class ObservableValue {
  public:
    explicit ObservableValue(T initial) : value_(std::move(initial)) {}
    ObservableValue(const ObservableValue&) = delete;
    ObservableValue& operator=(const ObservableValue&) = delete;

    const T& value() const { return value_; }

    // Listening does not change the value, so holders that hand out a read-only view still let
    // everyone subscribe.
    [[nodiscard]] core::Subscription addListener(std::function<void()> listener) const {
        return changed_.subscribe(std::move(listener));
    }

    void set(T value) {
        if (value == value_) {
            return;
        }
        value_ = std::move(value);
        changed_.emit();
    }

  private:
    T value_;
    mutable core::Signal<> changed_;
};

}  // namespace vorn::core
