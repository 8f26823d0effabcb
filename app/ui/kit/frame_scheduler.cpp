#include "app/ui/kit/frame_scheduler.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <utility>

#include "app/core/gobject_ptr.h"
#include "app/core/waits.h"

namespace vorn::ui::kit {
namespace {

// Fires once after the frame clock's next paint. The callback runs from an idle source after
// the frame, so a resumed coroutine never changes widgets in the middle of GTK's frame.
class AfterNextPaint final : public core::ScheduledCall {
  public:
    AfterNextPaint(GdkFrameClock* clock, std::function<void()> callback)
        : clock_(static_cast<GdkFrameClock*>(g_object_ref(clock))), callback_(std::move(callback)) {
        handler_ = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(&painted), this);
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    }
    ~AfterNextPaint() override { disconnect(); }
    AfterNextPaint(const AfterNextPaint&) = delete;
    AfterNextPaint& operator=(const AfterNextPaint&) = delete;

  private:
    static void painted(AfterNextPaint* self) {
        self->disconnect();
        self->afterFrame_ = core::callSoon(std::move(self->callback_));
    }

    void disconnect() {
        if (handler_ != 0) {
            g_signal_handler_disconnect(clock_.get(), handler_);
            handler_ = 0;
        }
    }

    core::GObjectPtr<GdkFrameClock> clock_;
    std::function<void()> callback_;
    gulong handler_ = 0;
    core::ScheduledCallPtr afterFrame_;
};

}  // namespace

void useFrameClockOf(Gtk::Widget& window) {
    // A reference of our own: the window's C object outlives a destroyed wrapper, and a widget
    // that is no longer realised simply has no frame clock.
    auto widget = std::shared_ptr<GtkWidget>(static_cast<GtkWidget*>(g_object_ref(window.gobj())),
                                             [](GtkWidget* w) { g_object_unref(w); });
    core::setFrameScheduler([widget](std::function<void()> callback) -> core::ScheduledCallPtr {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.get());
        // A window that is not shown (in the status icon, or started hidden) paints no frames;
        // under a compositor its clock may even stay frozen, waiting for a frame never drawn.
        if (clock == nullptr || !gtk_widget_get_mapped(widget.get())) {
            return core::callSoon(std::move(callback));
        }
        return std::make_unique<AfterNextPaint>(clock, std::move(callback));
    });
}

}  // namespace vorn::ui::kit
