/*
 * Builds and animates a column of shield, product name, message and busy bar under a title bar.
 * Mapping the screen adds a frame callback; its ticks turn the time since the first frame into
 * scale_ by way of pulseScale and queue a redraw of the shield, whose drawing reads that scale
 * back from the screen. Unmapping removes the callback and quiets the bar. With animations off no
 * callback is added, and the shield is drawn at the size scale_ already holds, at first 1.0.
 */
#include "app/ui/startup/app_launch_loading_screen.h"

#include <gdkmm/frameclock.h>
#include <gdkmm/general.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/settings.h>

#include <cmath>

#include "app/ui/kit/title_bar.h"

namespace vorn::ui {
namespace {

constexpr int kCircleDiameter = 88;
constexpr int kIconSize = 44;
constexpr double kSmallest = 0.96;
constexpr double kLargest = 1.04;
constexpr int kBusyBarWidth = 168;
// The busy bar is told to move on about every sixth frame; GTK animates it in between.
constexpr std::int64_t kBusyPulseUs = 100'000;

bool animationsEnabled(Gtk::Widget& widget) {
    return widget.get_settings()->property_gtk_enable_animations().get_value();
}

}  // namespace

// Cuts the time into runs of kPulsePeriodMs, mirrors the odd ones and eases with a cosine, so the
// motion slows to a stop at both ends and turns without a jerk. At 1750 ms runs is 1.25; position
// 0.25 is mirrored to 0.75, eased is about 0.854 and the scale about 1.028.
double AppLaunchLoadingScreen::pulseScale(double elapsedMs) {
    const double runs = elapsedMs / kPulsePeriodMs;
    double position = runs - std::floor(runs);
    // Odd runs go back from the largest size to the smallest.
    if (static_cast<std::int64_t>(std::floor(runs)) % 2 == 1) {
        position = 1.0 - position;
    }
    const double eased = 0.5 - 0.5 * std::cos(M_PI * position);
    return kSmallest + (kLargest - kSmallest) * eased;
}

AppLaunchLoadingScreen::Pulse::Pulse(const AppLaunchLoadingScreen& screen) : screen_(screen) {
    // Room for the largest size of the pulse, so the layout never moves while it breathes.
    const int side = static_cast<int>(std::ceil(kCircleDiameter * kLargest));
    // 88 * 1.04 is 91.52, so the side is 92; rounding down to 91 would cut the circle's edge at
    // its largest.
    set_size_request(side, side);
    set_halign(Gtk::ALIGN_CENTER);
}

bool AppLaunchLoadingScreen::Pulse::on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) {
    Gdk::RGBA primary;
    if (!get_style_context()->lookup_color("theme_selected_bg_color", primary)) {
        primary.set("#1c71d8");
    }
    const double scale = screen_.currentScale();
    // The origin moves to the middle before the scaling, so the circle and the shield grow about
    // the same centre.
    cairo->translate(get_allocated_width() / 2.0, get_allocated_height() / 2.0);
    cairo->scale(scale, scale);
    cairo->arc(0, 0, kCircleDiameter / 2.0, 0, 2 * M_PI);
    Gdk::Cairo::set_source_rgba(cairo, primary);
    cairo->fill();

    Gtk::IconInfo icon = Gtk::IconTheme::get_default()->lookup_icon(
        "security-high-symbolic", kIconSize, Gtk::ICON_LOOKUP_FORCE_SIZE);
    // A theme without this icon leaves the plain circle.
    if (icon) {
        Gdk::RGBA white("#ffffff");
        bool wasSymbolic = false;
        Glib::RefPtr<Gdk::Pixbuf> shield =
            icon.load_symbolic(white, white, white, white, wasSymbolic);
        Gdk::Cairo::set_source_pixbuf(cairo, shield, -shield->get_width() / 2.0,
                                      -shield->get_height() / 2.0);
        cairo->paint();
    }
    return true;
}

AppLaunchLoadingScreen::AppLaunchLoadingScreen(const std::string& message)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    get_style_context()->add_class("launch-screen");
    set_hexpand(true);
    set_vexpand(true);
    kit::styleTitleBar(titleBar_);
    pack_start(titleBar_, false, false);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    column->set_halign(Gtk::ALIGN_CENTER);
    column->set_valign(Gtk::ALIGN_CENTER);
    column->set_vexpand(true);

    title_.set_text("VORN VPN");
    title_.get_style_context()->add_class("launch-title");
    message_.get_style_context()->add_class("launch-message");
    message_.set_justify(Gtk::JUSTIFY_CENTER);
    message_.set_line_wrap(true);
    setMessage(message);
    busy_.set_size_request(kBusyBarWidth, -1);
    busy_.set_halign(Gtk::ALIGN_CENTER);
    busy_.set_pulse_step(0.1);
    // One step at once: the bar shows its moving block even where animations are off.
    busy_.pulse();
    busy_.get_accessible()->set_name(message);

    column->pack_start(pulse_, false, false);
    column->pack_start(title_, false, false);
    column->pack_start(message_, false, false);
    column->pack_start(busy_, false, false, 8);
    pack_start(*column, true, true);
    show_all();
}

AppLaunchLoadingScreen::~AppLaunchLoadingScreen() {
    stopTicking();
}

// The bar carries the message as its accessible name, so label and name must change together. The
// root calls this again on each redraw, which also brings in a new language.
void AppLaunchLoadingScreen::setMessage(const std::string& message) {
    message_.set_text(message);
    busy_.get_accessible()->set_name(message);
}

void AppLaunchLoadingScreen::on_map() {
    Gtk::Box::on_map();
    // on_unmap leaves the bar at a fixed fraction; a pulse puts it back into activity mode, with
    // or without animations.
    busy_.pulse();
    if (tick_ == 0 && animationsEnabled(*this)) {
        // A negative value marks that no frame has been seen yet, so each mapping starts the pulse
        // afresh from its smallest size.
        firstFrameUs_ = -1;
        tick_ = add_tick_callback(sigc::mem_fun(*this, &AppLaunchLoadingScreen::onTick));
    }
}

void AppLaunchLoadingScreen::on_unmap() {
    stopTicking();
    // A pulsing bar keeps GTK's own frame callback running even unmapped (the screen stays in
    // the root's stack behind the main page); a fraction ends its activity mode.
    busy_.set_fraction(0);
    Gtk::Box::on_unmap();
}

// Clearing the id lets on_unmap and the destructor both call this, and lets on_map add a callback
// again.
void AppLaunchLoadingScreen::stopTicking() {
    if (tick_ != 0) {
        remove_tick_callback(tick_);
        tick_ = 0;
    }
}

bool AppLaunchLoadingScreen::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const std::int64_t nowUs = clock->get_frame_time();
    if (firstFrameUs_ < 0) {
        firstFrameUs_ = nowUs;
    }
    // Frame times are in microseconds, pulseScale takes milliseconds. The first frame is its own
    // origin and gives 0.
    scale_ = pulseScale(static_cast<double>(nowUs - firstFrameUs_) / 1000.0);
    pulse_.queue_draw();
    if (nowUs - lastBusyPulseUs_ >= kBusyPulseUs) {
        lastBusyPulseUs_ = nowUs;
        busy_.pulse();
    }
    return true;
}

}  // namespace vorn::ui
