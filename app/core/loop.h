#pragma once

// The event loop underneath every coroutine: where resumptions are posted and how a frame is
// resumed or destroyed safely. Everything runs on one thread, the one that owns the GLib main
// context; there are no locks.
#include <glib.h>

#include <coroutine>
#include <functional>
#include <memory>

namespace vorn::core {

// A pending callback (idle, timer, frame). Destroying the handle cancels the callback; it is
// safe to destroy it from inside the callback itself.
class ScheduledCall {
  public:
    virtual ~ScheduledCall() = default;
};
using ScheduledCallPtr = std::unique_ptr<ScheduledCall>;

// The context that resumptions are attached to: the thread-default one, which is the GTK main
// context in the app and the test's own loop in tests.
GMainContext* loopContext();

// Runs `callback` once from an idle source on the loop context, never from inside this call.
[[nodiscard]] ScheduledCallPtr callSoon(std::function<void()> callback);

// Runs `callback` once when `source` dispatches; takes over the caller's reference to the source
// and attaches it to the loop context.
[[nodiscard]] ScheduledCallPtr callFromSource(GSource* source, std::function<void()> callback);

namespace detail {

// Resumes a suspended frame. Frames whose destruction was requested while coroutine code was
// running are destroyed when the outermost resume returns, never underneath running code.
void resume(std::coroutine_handle<> frame);

// Destroys a frame now, or after the running coroutine code has suspended when there is any.
void destroyFrame(std::coroutine_handle<> frame);

}  // namespace detail

}  // namespace vorn::core
