/*
 * Provides the GLib-backed system clock and the one pointer that says which clock is in force. A
 * ScopedClock swaps that pointer and puts the former one back at its end, so nested scopes must
 * end in reverse order.
 */
#include "app/core/clock.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vorn::core {
namespace {

class SystemClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    ScheduledCallPtr schedule(std::chrono::milliseconds delay,
                              std::function<void()> fire) override {
        // The cast to unsigned would turn a negative delay into a huge one, so -5 is raised to 0
        // first.
        auto milliseconds = static_cast<guint>(std::max<std::int64_t>(delay.count(), 0));
        return callFromSource(g_timeout_source_new(milliseconds), std::move(fire));
    }
};

Clock*& clockInForce() {
    static SystemClock systemClock;
    static Clock* clock = &systemClock;
    return clock;
}

}  // namespace

Clock& currentClock() {
    return *clockInForce();
}

ScopedClock::ScopedClock(Clock& clock) : previous_(std::exchange(clockInForce(), &clock)) {}

ScopedClock::~ScopedClock() {
    clockInForce() = previous_;
}

}  // namespace vorn::core
