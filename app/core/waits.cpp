/*
 * Suspends coroutines until a delay passes or a frame comes, keeping the scheduled call in the
 * awaiter so that it is cancelled along with the frame.
 */
#include "app/core/waits.h"

#include <utility>

#include "app/core/clock.h"

namespace vorn::core {
namespace {

// Built on first use, so it is ready even during static initialization.
FrameScheduler& frameScheduler() {
    static FrameScheduler scheduler;
    return scheduler;
}

}  // namespace

void SleepAwaiter::await_suspend(std::coroutine_handle<> frame) {
    wakeUp_ = currentClock().schedule(delay_, [frame] { detail::resume(frame); });
}

void setFrameScheduler(FrameScheduler scheduler) {
    frameScheduler() = std::move(scheduler);
}

void FrameAwaiter::await_suspend(std::coroutine_handle<> frame) {
    auto wake = [frame] { detail::resume(frame); };
    wakeUp_ = frameScheduler() ? frameScheduler()(std::move(wake)) : callSoon(std::move(wake));
}

}  // namespace vorn::core
