/*
 * Draws a disc that grows and fades in an endless cycle: the ticker sets the phase pulse_ and
 * queues a redraw, and on_draw() turns the phase into size and opacity.
 */
#include "app/ui/servers/pulse_ring.h"

#include <cmath>

namespace vorn::ui {
namespace {

constexpr double kRunningOpacity = 0.30;
constexpr double kIdleOpacity = 0.10;

}  // namespace

PulseRing::PulseRing()
    : ticker_(*this, [this](double elapsedMs) {
          // Keeps only the fraction of the current cycle: 2.25 periods give 0.25.
          const double runs = elapsedMs / kPeriodMs;
          pulse_ = runs - std::floor(runs);
          queue_draw();
          return true;
      }) {
    set_size_request(kSide, kSide);
    get_style_context()->add_class("pulse-ring");
    ticker_.run(true);
}

void PulseRing::setRunning(bool running) {
    if (running != running_) {
        running_ = running;
        queue_draw();
    }
}

PulseRing::Circle PulseRing::circleAt(double p) {
    // The diameter goes from 24 to 60 as the opacity falls to 0; halfway it is 42 at 0.5.
    return {24 + 36 * p, 1 - p};
}

bool PulseRing::on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) {
    Gdk::RGBA colour;
    if (!running_ || !get_style_context()->lookup_color("vpn_connected_color", colour)) {
        colour.set(running_ ? "#26a269" : "#9a9996");
    }
    const Circle circle = circleAt(pulse_);
    // Halfway through a cycle this gives 0.15 when running and 0.05 when idle.
    const double opacity = (running_ ? kRunningOpacity : kIdleOpacity) * circle.opacity;
    cairo->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), opacity);
    cairo->arc(get_allocated_width() / 2.0, get_allocated_height() / 2.0, circle.diameter / 2, 0,
               2 * M_PI);
    cairo->fill();
    return true;
}

}  // namespace vorn::ui
