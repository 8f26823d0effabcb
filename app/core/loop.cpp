#include "app/core/loop.h"

#include <utility>
#include <vector>

#include "app/core/guarded_zone.h"

namespace vorn::core {
namespace {

thread_local int resumeDepth = 0;
thread_local std::vector<std::coroutine_handle<>> condemnedFrames;

void destroyCondemnedFrames() {
    // Destroying a frame can condemn more frames (a scope inside it); keep going until none is
    // left. Depth is zero here, so the cascade destroys directly.
    while (!condemnedFrames.empty()) {
        auto frame = condemnedFrames.back();
        condemnedFrames.pop_back();
        frame.destroy();
    }
}

class SourceCall final : public ScheduledCall {
  public:
    SourceCall(GSource* source, std::function<void()> callback)
        : source_(source), callback_(std::move(callback)) {
        g_source_set_callback(source_, &SourceCall::dispatch, this, nullptr);
        g_source_attach(source_, loopContext());
    }
    ~SourceCall() override {
        g_source_destroy(source_);
        g_source_unref(source_);
    }

  private:
    static gboolean dispatch(gpointer self) {
        // The callback may destroy this object, so nothing of it is touched afterwards.
        auto callback = std::move(static_cast<SourceCall*>(self)->callback_);
        // An exception must not unwind through GLib's C frames (that ends the process); a failed
        // timer or deferred call is reported like any other escaped error.
        try {
            callback();
        } catch (...) {
            reportZoneError(std::current_exception());
        }
        return G_SOURCE_REMOVE;
    }

    GSource* source_;
    std::function<void()> callback_;
};

}  // namespace

GMainContext* loopContext() {
    GMainContext* context = g_main_context_get_thread_default();
    return context != nullptr ? context : g_main_context_default();
}

ScheduledCallPtr callSoon(std::function<void()> callback) {
    return callFromSource(g_idle_source_new(), std::move(callback));
}

ScheduledCallPtr callFromSource(GSource* source, std::function<void()> callback) {
    return std::make_unique<SourceCall>(source, std::move(callback));
}

namespace detail {

void resume(std::coroutine_handle<> frame) {
    ++resumeDepth;
    frame.resume();
    if (--resumeDepth == 0) {
        destroyCondemnedFrames();
    }
}

void destroyFrame(std::coroutine_handle<> frame) {
    if (resumeDepth > 0) {
        condemnedFrames.push_back(frame);
    } else {
        frame.destroy();
    }
}

}  // namespace detail
}  // namespace vorn::core
