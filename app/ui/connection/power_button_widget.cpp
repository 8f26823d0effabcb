#include "app/ui/connection/power_button_widget.h"

#include <gdkmm/general.h>
#include <gtkmm/icontheme.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/providers/auth_provider.h"
#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/connection/connect_outcome_text.h"
#include "app/ui/connection/two_layer_dots.h"
#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr double kCircleRadius = 90;
constexpr int kIconSize = 72;
constexpr double kGlowOpacity = 0.35;
// The glow reaches spread + blur past the circle; the widest (while animating, at the pulse's
// largest) decides how far the canvas draws past its square.
constexpr double kAnimatingSpread = 12;
constexpr double kAnimatingBlur = 38;
constexpr double kRestingSpread = 8;
constexpr double kRestingBlur = 28;
constexpr double kPulseDepth = 0.025;
constexpr int kGlowOverhang = 30;

void setSource(const Cairo::RefPtr<Cairo::Context>& cairo, const Gdk::RGBA& colour,
               double opacity) {
    cairo->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(),
                           colour.get_alpha() * opacity);
}

}  // namespace

PowerButtonWidget::Canvas::Canvas(const PowerButtonWidget& button) : button_(button) {
    set_has_window(false);
}

void PowerButtonWidget::Canvas::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = natural = kSide;
}

void PowerButtonWidget::Canvas::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = kSide;
}

void PowerButtonWidget::Canvas::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    Gtk::Allocation clip = allocation;
    clip.set_x(allocation.get_x() - kGlowOverhang);
    clip.set_y(allocation.get_y() - kGlowOverhang);
    clip.set_width(allocation.get_width() + 2 * kGlowOverhang);
    clip.set_height(allocation.get_height() + 2 * kGlowOverhang);
    set_clip(clip);
}

Gdk::RGBA PowerButtonWidget::Canvas::themeColour(const char* name, const char* fallback) const {
    Gdk::RGBA colour;
    if (!get_style_context()->lookup_color(name, colour)) {
        colour.set(fallback);
    }
    return colour;
}

Gdk::RGBA PowerButtonWidget::Canvas::colourOf(PowerColour colour) const {
    switch (colour) {
        case PowerColour::green:
            return themeColour("vpn_connected_color", "#26a269");
        case PowerColour::red:
            return themeColour("vpn_stopping_color", "#c01c28");
        case PowerColour::blue:
            break;
    }
    return themeColour("accent_bg_color", "#1c71d8");
}

PowerButtonWidget::Look PowerButtonWidget::Canvas::shownLook() const {
    const bool animating = button_.animating_;
    const Look target{colourOf(button_.colour_), animating ? kAnimatingSpread : kRestingSpread,
                      animating ? kAnimatingBlur : kRestingBlur};
    if (!button_.fadeFrom_ || button_.fadeDone_ >= 1) {
        return target;
    }
    const Look& from = *button_.fadeFrom_;
    const double t = button_.fadeDone_;
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    Gdk::RGBA fill;
    fill.set_rgba(mix(from.fill.get_red(), target.fill.get_red()),
                  mix(from.fill.get_green(), target.fill.get_green()),
                  mix(from.fill.get_blue(), target.fill.get_blue()),
                  mix(from.fill.get_alpha(), target.fill.get_alpha()));
    return {fill, mix(from.spread, target.spread), mix(from.blur, target.blur)};
}

bool PowerButtonWidget::Canvas::on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) {
    const Look look = shownLook();
    const Gdk::RGBA& fill = look.fill;
    const bool animating = button_.animating_;
    const double v = button_.progress_;
    cairo->translate(get_allocated_width() / 2.0, get_allocated_height() / 2.0);

    if (animating) {
        const VpnViewState state = button_.vpn_.state();
        paintTwoLayerDots(
            cairo, v, colourOf(PowerColour::blue),
            colourOf(state == VpnViewState::disconnecting ? PowerColour::red : PowerColour::green));
    }

    const double scale = animating ? 1 + kPulseDepth * std::sin(2 * M_PI * v) : 1.0;
    const double radius = kCircleRadius * scale;
    const double spread = look.spread;
    const double blur = look.blur;
    auto glow = Cairo::RadialGradient::create(0, 0, radius, 0, 0, radius + spread + blur);
    const double solidUntil = spread / (spread + blur);
    glow->add_color_stop_rgba(0, fill.get_red(), fill.get_green(), fill.get_blue(), kGlowOpacity);
    glow->add_color_stop_rgba(solidUntil, fill.get_red(), fill.get_green(), fill.get_blue(),
                              kGlowOpacity);
    // Roughly a blur's fall-off: half the strength a third of the way out, none at the end.
    glow->add_color_stop_rgba(solidUntil + (1 - solidUntil) / 3, fill.get_red(), fill.get_green(),
                              fill.get_blue(), kGlowOpacity / 2);
    glow->add_color_stop_rgba(1, fill.get_red(), fill.get_green(), fill.get_blue(), 0);
    cairo->set_source(glow);
    cairo->arc(0, 0, radius + spread + blur, 0, 2 * M_PI);
    cairo->fill();

    setSource(cairo, fill, 1.0);
    cairo->arc(0, 0, radius, 0, 2 * M_PI);
    cairo->fill();

    Gtk::IconInfo icon = Gtk::IconTheme::get_default()->lookup_icon(
        "system-shutdown-symbolic", kIconSize, Gtk::ICON_LOOKUP_FORCE_SIZE);
    if (icon) {
        Gdk::RGBA white("#ffffff");
        bool wasSymbolic = false;
        Glib::RefPtr<Gdk::Pixbuf> power =
            icon.load_symbolic(white, white, white, white, wasSymbolic);
        cairo->scale(scale, scale);
        Gdk::Cairo::set_source_pixbuf(cairo, power, -power->get_width() / 2.0,
                                      -power->get_height() / 2.0);
        cairo->paint();
    }
    return true;
}

PowerColour PowerButtonWidget::colourFor(VpnViewState state, bool isConnected) {
    // isConnected still holds through most of a stop, so a stop stays green until it ends.
    if (state == VpnViewState::connected || isConnected) {
        return PowerColour::green;
    }
    return state == VpnViewState::disconnecting ? PowerColour::red : PowerColour::blue;
}

bool PowerButtonWidget::animatesIn(VpnViewState state) {
    return state == VpnViewState::preparing || state == VpnViewState::connecting ||
           state == VpnViewState::disconnecting;
}

PowerButtonWidget::PowerButtonWidget(VpnProvider& vpn, const AuthProvider& auth,
                                     kit::SnackBar& snackBar,
                                     std::function<void()> openSubscription)
    : vpn_(vpn),
      auth_(auth),
      snackBar_(snackBar),
      openSubscription_(std::move(openSubscription)),
      dots_(*this,
            [this](double elapsedMs) {
                const double runs = elapsedMs / kDotsPeriodMs;
                progress_ = runs - std::floor(runs);
                canvas_.queue_draw();
                return true;
            }),
      fade_(*this, [this](double elapsedMs) {
          fadeDone_ = std::min(1.0, elapsedMs / kFadeMs);
          canvas_.queue_draw();
          return fadeDone_ < 1;
      }) {
    get_style_context()->add_class("power-button");
    set_relief(Gtk::RELIEF_NONE);
    set_halign(Gtk::ALIGN_CENTER);
    add(canvas_);
    canvas_.show();
    refresh();
    vpnChanges_ = vpn_.addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
    // While the servers page covers the main page, that page tells the user.
    sessionRefusals_ = vpn_.connection().sessionRefused().subscribe(
        [this](const ConnectionFlow::Refused& refusal) {
            if (get_mapped() && !refusal.message.empty()) {
                _showSnack(refusal.message, refusal.planRefusal ? subscribeAction() : std::nullopt);
            }
        });
}

PowerButtonWidget::~PowerButtonWidget() {
    // The canvas leaves while the button is still whole; on its own it would try later, when
    // GTK no longer knows it as the button's child.
    remove();
}

void PowerButtonWidget::refresh() {
    const VpnViewState state = vpn_.state();
    // A kept block without a tunnel waits for a connect: the button connects, and the blocked
    // notice's own button turns the VPN off.
    const bool switchedOn = state == VpnViewState::connected || vpn_.isConnected();
    kit::nameIconButton(*this, switchedOn ? kit::texts().disconnect() : kit::texts().connect());
    // Why a press cannot connect, said before the press: the mouse's tooltip and the screen
    // reader's description.
    const std::optional<SetupStatus>& setup = vpn_.setupStatus();
    const bool setupMissing = !switchedOn && setup && !setup->ready();
    const std::string why = setupMissing ? kit::texts().setupBlocksConnect() : std::string();
    if (setupMissing) {
        set_tooltip_text(why);
    }
    if (get_accessible()->get_description() != why) {
        get_accessible()->set_description(why);
    }
    const PowerColour colour = colourFor(state, vpn_.isConnected());
    const bool animating = animatesIn(state);
    if (colour != colour_ || animating != animating_) {
        fadeFrom_ = canvas_.shownLook();
        fadeDone_ = 0;
        colour_ = colour;
        animating_ = animating;
        fade_.run(false);
        fade_.run(true);
        if (!fade_.ticking()) {
            fadeDone_ = 1;
        }
        canvas_.queue_draw();
    }
    dots_.run(animating_);
}

void PowerButtonWidget::on_clicked() {
    const VpnViewState state = vpn_.state();
    // The turning rings say that the button is busy; a click then means nothing.
    if (animatesIn(state)) {
        return;
    }
    const std::optional<VpnServer>& server = vpn_.selectedServer();
    if (!server) {
        _showSnack(kit::texts().selectServerFirst());
        return;
    }
    if (isBusy(state)) {
        _showSnack(std::string(labelOf(state)));
        return;
    }
    scope_.spawn(_handleTap(*server));
}

core::Task<void> PowerButtonWidget::_handleTap(VpnServer server) {
    if (isBusy(vpn_.state())) {
        co_return;
    }
    ConnectionFlow& flow = vpn_.connection();
    if (vpn_.state() == VpnViewState::connected || vpn_.isConnected()) {
        const ConnectionFlow::StopFailure failure = co_await flow.disconnect();
        if (failure) {
            _showSnack(stopFailureText(*failure));
        }
        co_return;
    }
    std::optional<User> user = auth_.user();
    const ConnectionFlow::Outcome outcome =
        co_await flow.connect(std::move(user), std::move(server));
    const std::string text = connectOutcomeText(outcome, ConnectControl::powerButton);
    if (text.empty()) {
        co_return;
    }
    const auto* refused = std::get_if<ConnectionFlow::Refused>(&outcome);
    _showSnack(text, refused && refused->planRefusal ? subscribeAction() : std::nullopt);
}

std::optional<kit::SnackBarAction> PowerButtonWidget::subscribeAction() const {
    if (!openSubscription_) {
        return std::nullopt;
    }
    return kit::SnackBarAction{kit::texts().subscribe(), openSubscription_};
}

void PowerButtonWidget::_showSnack(const std::string& text,
                                   std::optional<kit::SnackBarAction> action) {
    snackBar_.showMessage(text, std::move(action));
}

}  // namespace vorn::ui
