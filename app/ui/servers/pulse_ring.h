#pragma once

// The ring that breathes out behind the status card's power button: every 2 seconds a circle
// grows from 24 to 60 across and fades out as it grows, green while the VPN runs, grey
// otherwise. It moves on the frame clock while it is mapped; the page it sits on is open only
// for as long as the user looks at it.
#include <gtkmm/drawingarea.h>

#include "app/ui/kit/frame_ticker.h"

namespace vorn::ui {

class PulseRing : public Gtk::DrawingArea {
  public:
    static constexpr double kPeriodMs = 2000;
    static constexpr int kSide = 64;

    PulseRing();

    void setRunning(bool running);
    // The pulse value p, 0 to 1.
    double pulse() const { return pulse_; }
    bool ticking() const { return ticker_.ticking(); }

    struct Circle {
        double diameter;
        double opacity;
    };
    // The circle for pulse value p, its opacity before the colour's own.
    static Circle circleAt(double p);

  protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) override;

  private:
    bool running_ = false;
    double pulse_ = 0;
    kit::FrameTicker ticker_;
};

}  // namespace vorn::ui
