#pragma once

// Time for everything that waits: sleep(), withTimeout(), Timer and PeriodicTimer all go through
// the clock in force. The product uses the system clock (GLib timeout sources); tests install a
// ManualClock (app/core/testing) so that waits of seconds run at once and in a fixed order,
// while the product keeps its real values.
#include <chrono>
#include <functional>

#include "app/core/loop.h"

namespace vorn::core {

class Clock {
  public:
    virtual ~Clock() = default;

    // Monotonic time, for deadlines and elapsed time.
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Wall-clock time, for what is stored or shown as a date.
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
    // Calls `fire` once after `delay`, from the event loop; destroying the result cancels it.
    [[nodiscard]] virtual ScheduledCallPtr schedule(std::chrono::milliseconds delay,
                                                    std::function<void()> fire) = 0;
};

// The clock in force: the system clock unless a ScopedClock replaced it.
Clock& currentClock();

// Puts `clock` in force for its lifetime (tests).
class ScopedClock {
  public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

}  // namespace vorn::core
