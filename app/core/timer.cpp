#include "app/core/timer.h"

#include <utility>

#include "app/core/clock.h"

namespace vorn::core {

Timer::Timer(std::chrono::milliseconds delay, std::function<void()> callback)
    : pending_(std::make_shared<ScheduledCallPtr>()) {
    *pending_ = currentClock().schedule(
        delay, [pending = std::weak_ptr(pending_), callback = std::move(callback)] {
            if (auto slot = pending.lock()) {
                // Mark the timer spent before the callback, which may destroy it.
                slot->reset();
                callback();
            }
        });
}

Timer::~Timer() {
    cancel();
}

void Timer::cancel() {
    pending_->reset();
}

bool Timer::active() const {
    return static_cast<bool>(*pending_);
}

struct PeriodicTimer::State {
    std::chrono::milliseconds period;
    std::function<void()> tick;
    ScheduledCallPtr next;
};

PeriodicTimer::PeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick)
    : state_(std::make_shared<State>(State{period, std::move(tick), nullptr})) {
    arm(state_);
}

PeriodicTimer::~PeriodicTimer() {
    cancel();
}

void PeriodicTimer::arm(const std::shared_ptr<State>& state) {
    state->next = currentClock().schedule(state->period, [weak = std::weak_ptr(state)] {
        if (auto alive = weak.lock()) {
            arm(alive);
            // The local copies keep the state and the callback alive if the tick destroys the
            // timer; its destructor has cancelled the next tick by then.
            auto tick = alive->tick;
            tick();
        }
    });
}

void PeriodicTimer::cancel() {
    state_->next.reset();
}

bool PeriodicTimer::active() const {
    return static_cast<bool>(state_->next);
}

}  // namespace vorn::core
