#pragma once

// RAII timers on the clock in force. Destroying or cancelling a timer removes its pending
// source; a callback may destroy its own timer.
#include <chrono>
#include <functional>
#include <memory>

#include "app/core/loop.h"

namespace vorn::core {

// Calls back once after a delay.
class Timer {
  public:
    Timer(std::chrono::milliseconds delay, std::function<void()> callback);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void cancel();
    // True until the callback has run or the timer was cancelled.
    bool active() const;

  private:
    std::shared_ptr<ScheduledCallPtr> pending_;
};

// Calls back every `period`, the first time one period after construction.
class PeriodicTimer {
  public:
    PeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick);
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    void cancel();
    bool active() const;

  private:
    struct State;
    static void arm(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace vorn::core
