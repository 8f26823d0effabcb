/*
 * Drives a motion from GTK tick callbacks. run() records whether motion is wanted, and update(),
 * also called on map, registers the callback when the widget is mapped and animations are on.
 * Unmapping removes it but keeps the wish, so mapping again resumes with the hidden time counted
 * in.
 */
#include "app/ui/kit/frame_ticker.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/settings.h>

#include <utility>

namespace vorn::ui::kit {

bool animationsEnabled(Gtk::Widget& widget) {
    return widget.get_settings()->property_gtk_enable_animations().get_value();
}

FrameTicker::FrameTicker(Gtk::Widget& widget, std::function<bool(double elapsedMs)> onFrame)
    : widget_(widget), onFrame_(std::move(onFrame)) {
    mapped_ = core::Subscription(widget_.signal_map().connect([this] { update(); }));
    unmapped_ = core::Subscription(widget_.signal_unmap().connect([this] { stop(); }));
}

FrameTicker::~FrameTicker() {
    stop();
}

void FrameTicker::run(bool wanted) {
    if (wanted && !wanted_) {
        // The next tick sets a new origin; run(true) during a motion keeps the old one.
        firstFrameUs_ = -1;
    }
    wanted_ = wanted;
    update();
}

void FrameTicker::update() {
    if (!wanted_ || !widget_.get_mapped() || !animationsEnabled(widget_)) {
        stop();
        return;
    }
    if (tick_ != 0) {
        return;
    }
    tick_ = widget_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        const std::int64_t nowUs = clock->get_frame_time();
        if (firstFrameUs_ < 0) {
            firstFrameUs_ = nowUs;
        }
        // Frame times are microseconds: an origin of 1000000 and a frame at 1250000 give 250.0 ms.
        if (onFrame_(static_cast<double>(nowUs - firstFrameUs_) / 1000.0)) {
            return true;
        }
        // Returning false removes the callback on GTK's side.
        tick_ = 0;
        // Otherwise the next map would restart a finished motion.
        wanted_ = false;
        return false;
    });
}

void FrameTicker::stop() {
    if (tick_ != 0) {
        widget_.remove_tick_callback(tick_);
        tick_ = 0;
    }
}

}  // namespace vorn::ui::kit
