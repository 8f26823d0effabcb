/*
 * Computes and paints two counter-rotating rings of dots from a single progress value.
 * twoLayerDots() lists the dots as offsets from the origin, and paintTwoLayerDots() draws that
 * list, so the caller must first move the origin to the centre.
 */
#include "app/ui/connection/two_layer_dots.h"

#include <gdkmm/general.h>

#include <algorithm>
#include <cmath>

namespace vorn::ui {
namespace {

struct Ring {
    int dots;
    double radius;
    double smallestDot;
    double largestDot;
    // +1 turns with v, -1 against it.
    double direction;
    bool outer;
};

constexpr Ring kOuter{30, 122, 2.0, 3.2, +1, true};
constexpr Ring kInner{26, 106, 1.8, 2.8, -1, false};

void addRing(const Ring& ring, double phase, std::vector<Dot>& dots) {
    for (int i = 0; i < ring.dots; ++i) {
        // A wave along the ring, scaled to 0..1, drives size and opacity together. For the first
        // outer dot at v = 0, s is 0.5, giving radius 2.6 and opacity 0.575 at (122, 0).
        const double s = (std::sin(0.45 * i + phase) + 1) / 2;
        const double angle = 2 * M_PI * i / ring.dots + ring.direction * phase;
        dots.push_back({ring.radius * std::cos(angle), ring.radius * std::sin(angle),
                        ring.smallestDot + s * (ring.largestDot - ring.smallestDot),
                        std::clamp(0.3 + 0.55 * s, 0.0, 1.0), ring.outer});
    }
}

}  // namespace

std::vector<Dot> twoLayerDots(double v) {
    const double phase = 2 * M_PI * v;
    std::vector<Dot> dots;
    dots.reserve(kOuter.dots + kInner.dots);
    addRing(kOuter, phase, dots);
    addRing(kInner, phase, dots);
    return dots;
}

void paintTwoLayerDots(const Cairo::RefPtr<Cairo::Context>& cairo, double v,
                       const Gdk::RGBA& outerColour, const Gdk::RGBA& innerColour) {
    for (const Dot& dot : twoLayerDots(v)) {
        const Gdk::RGBA& colour = dot.outer ? outerColour : innerColour;
        cairo->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(),
                               colour.get_alpha() * dot.opacity);
        cairo->arc(dot.x, dot.y, dot.radius, 0, 2 * M_PI);
        // Filling also clears the path; otherwise the next arc would be joined to this one.
        cairo->fill();
    }
}

}  // namespace vorn::ui
