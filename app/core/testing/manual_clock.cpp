/*
 * Simulates time with an ordered queue of callbacks: schedule() files one under its due time, and
 * advance() sets the time to each due entry before running it. Dropping the returned handle takes
 * the entry out again. Loop sources run between entries, so woken coroutines can queue more within
 * the step.
 */
#include "app/core/testing/manual_clock.h"

#include <glib.h>

namespace vorn::core::testing {
namespace {

class ManualCall final : public ScheduledCall {
  public:
    template <class Key, class Queue>
    ManualCall(std::weak_ptr<Queue> queue, Key key)
        : cancel_([queue = std::move(queue), key] {
              // The weak pointer lets a handle outlive the clock; erasing the key of a call that
              // already fired does nothing.
              if (auto alive = queue.lock()) {
                  alive->erase(key);
              }
          }) {}
    ~ManualCall() override { cancel_(); }

  private:
    std::function<void()> cancel_;
};

}  // namespace

ManualClock::ManualClock()
    : start_(std::chrono::steady_clock::now()),
      now_(start_),
      // A fixed date keeps anything derived from the wall clock reproducible.
      wallStart_(std::chrono::sys_days(std::chrono::year_month_day(
          std::chrono::year(2024), std::chrono::month(5), std::chrono::day(17)))) {}

std::chrono::system_clock::time_point ManualClock::wallNow() const {
    return wallStart_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - start_);
}

ScheduledCallPtr ManualClock::schedule(std::chrono::milliseconds delay,
                                       std::function<void()> fire) {
    // A negative delay falls due now, and the sequence number keeps keys unique.
    Key key{now_ + std::max(delay, std::chrono::milliseconds(0)), nextSequence_++};
    queue_->emplace(key, std::move(fire));
    return std::make_unique<ManualCall>(std::weak_ptr(queue_), key);
}

void ManualClock::advance(std::chrono::milliseconds step) {
    const auto target = now_ + step;
    runReady();
    while (!queue_->empty() && queue_->begin()->first.first <= target) {
        auto due = queue_->begin();
        now_ = due->first.first;
        // Moved out and erased first, because the callback may change the queue. A 30 ms call that
        // reschedules itself fires at 30, 60 and 90 during advance(100).
        auto fire = std::move(due->second);
        queue_->erase(due);
        fire();
        runReady();
    }
    now_ = target;
}

void ManualClock::runReady() {
    GMainContext* context = loopContext();
    while (g_main_context_iteration(context, FALSE)) {
    }
}

}  // namespace vorn::core::testing
