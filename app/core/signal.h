#pragma once

// Signals with subscriptions that end themselves: a Subscription disconnects when it is
// destroyed, so a screen that keeps its subscriptions as members stops listening when it goes.
#include <sigc++/sigc++.h>

#include <functional>
#include <utility>

namespace vorn::core {

class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(sigc::connection connection) : connection_(std::move(connection)) {}
    Subscription(Subscription&& other) noexcept
        : connection_(std::exchange(other.connection_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() { connection_.disconnect(); }
    bool active() const { return connection_.connected(); }

  private:
    sigc::connection connection_;
};

template <class... Args>
class Signal {
  public:
    [[nodiscard]] Subscription subscribe(std::function<void(Args...)> listener) {
        return Subscription(signal_.connect(std::move(listener)));
    }
    void emit(Args... args) { signal_.emit(args...); }

  private:
    sigc::signal<void(Args...)> signal_;
};

}  // namespace vorn::core
