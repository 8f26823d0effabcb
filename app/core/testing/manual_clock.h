#pragma once

// A clock for tests: time stands still until the test moves it. Calls fall due strictly in
// order of their due time (equal times in the order they were scheduled), and after each one
// the loop's ready sources run, so the coroutines it woke can schedule further calls inside the
// same step. Install it with core::ScopedClock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/core/clock.h"

namespace vorn::core::testing {

class ManualClock final : public Clock {
  public:
    ManualClock();

    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::chrono::system_clock::time_point wallNow() const override;
    ScheduledCallPtr schedule(std::chrono::milliseconds delay, std::function<void()> fire) override;

    // Moves time forward by `step`, firing everything that falls due on the way.
    void advance(std::chrono::milliseconds step);
    // Sets the wall clock `step` forward or back, as NTP does to a clock that was wrong; the
    // monotonic time and the calls scheduled on it stay.
    void stepWallClock(std::chrono::system_clock::duration step) { wallStart_ += step; }
    // Runs the loop's ready sources (idle resumptions) without moving time.
    void runReady();
    // Calls scheduled and not yet fired or cancelled.
    std::size_t pending() const { return queue_->size(); }

  private:
    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;
    using Queue = std::map<Key, std::function<void()>>;

    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point now_;
    std::chrono::system_clock::time_point wallStart_;
    std::uint64_t nextSequence_ = 0;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace vorn::core::testing
