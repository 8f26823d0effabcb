#pragma once

// The two rings of dots around the power button while a session starts or ends: 30 dots on the
// outer ring turning clockwise, 26 on the inner ring turning the other way, each dot breathing
// in size and opacity along the ring. One turn of the progress v (0 to 1) is one turn of the
// rings.
#include <cairomm/context.h>
#include <gdkmm/rgba.h>

#include <vector>

namespace vorn::ui {

struct Dot {
    // Offset from the canvas centre, in logical pixels.
    double x;
    double y;
    double radius;
    double opacity;
    bool outer;
};

// Every dot for progress `v`, the outer ring first.
std::vector<Dot> twoLayerDots(double v);

// Paints the dots around the context's origin: the outer ring in `outerColour`, the inner ring
// in `innerColour`.
void paintTwoLayerDots(const Cairo::RefPtr<Cairo::Context>& cairo, double v,
                       const Gdk::RGBA& outerColour, const Gdk::RGBA& innerColour);

}  // namespace vorn::ui
