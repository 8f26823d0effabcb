#pragma once

// Plain waits: co_await sleep(duration) and co_await nextFrame(). Each awaitable owns its event
// source, so a frame destroyed while it waits leaves nothing behind that could resume it.
#include <chrono>
#include <coroutine>
#include <functional>

#include "app/core/loop.h"

namespace vorn::core {

class [[nodiscard]] SleepAwaiter {
  public:
    explicit SleepAwaiter(std::chrono::milliseconds delay) : delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> frame);
    void await_resume() noexcept {}

  private:
    std::chrono::milliseconds delay_;
    ScheduledCallPtr wakeUp_;
};

// Waits `delay` on the clock in force (see clock.h).
inline SleepAwaiter sleep(std::chrono::milliseconds delay) {
    return SleepAwaiter(delay);
}

// Schedules a callback for the next drawn frame; destroying the result cancels it.
using FrameScheduler = std::function<ScheduledCallPtr(std::function<void()> callback)>;

// The UI plugs in its frame clock here; without one (logic tests) the next frame is an idle
// callback. An empty scheduler restores the idle callback.
void setFrameScheduler(FrameScheduler scheduler);

class [[nodiscard]] FrameAwaiter {
  public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> frame);
    void await_resume() noexcept {}

  private:
    ScheduledCallPtr wakeUp_;
};

// Waits until the current frame has been drawn.
inline FrameAwaiter nextFrame() {
    return FrameAwaiter();
}

}  // namespace vorn::core
