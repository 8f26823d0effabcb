#pragma once

// Motion on a widget's frame clock: while a widget wants to move and is mapped, a tick callback
// tells it how long its motion has run; otherwise nothing is registered, so a still widget never
// wakes the loop. With the desktop's animations switched off it never ticks, and the widget
// shows its motion's resting picture.
#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>

#include "app/core/signal.h"

namespace vorn::ui::kit {

class FrameTicker {
  public:
    // `onFrame` gets the milliseconds since the motion began and answers whether it goes on.
    FrameTicker(Gtk::Widget& widget, std::function<bool(double elapsedMs)> onFrame);
    ~FrameTicker();
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;

    // Begins the motion from its start (a motion already running goes on) or ends it.
    void run(bool wanted);
    bool wanted() const { return wanted_; }
    // Whether a frame callback is registered right now.
    bool ticking() const { return tick_ != 0; }

  private:
    void update();
    void stop();

    Gtk::Widget& widget_;
    std::function<bool(double)> onFrame_;
    bool wanted_ = false;
    guint tick_ = 0;
    std::int64_t firstFrameUs_ = -1;
    core::Subscription mapped_;
    core::Subscription unmapped_;
};

// Whether the desktop lets widgets move.
bool animationsEnabled(Gtk::Widget& widget);

}  // namespace vorn::ui::kit
