/*
 * Draws the round power button and runs what a click sets off. Changes of the session or the
 * language reach refresh, which caches colour_ and animating_ for the canvas and starts or stops
 * the frame callback that moves progress_. A click passes quick checks in on_clicked and then
 * becomes a task, _handleTap, which either stops the session or goes through setup, internet and
 * access checks before starting one. Each refusal ends the task with a message in the snack bar.
 */
#include "app/ui/widgets/power_button_widget.h"

#include <gdkmm/frameclock.h>
#include <gdkmm/general.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/settings.h>

#include <cmath>
#include <exception>

#include "app/providers/vpn_provider.h"
#include "app/services/api_service.h"
#include "app/services/device_identity_service.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/texts.h"
#include "app/ui/screens/app_state.h"
#include "app/ui/widgets/access_reply.h"
#include "app/ui/widgets/setup_notice.h"
#include "app/ui/widgets/two_layer_dots.h"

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

const char* const kServerProblem =
    "There was a problem connecting to the selected server. Please try another server.";

bool animationsEnabled(Gtk::Widget& widget) {
    return widget.get_settings()->property_gtk_enable_animations().get_value();
}

core::Task<Json> askTheService(std::int64_t serverId) {
    const DeviceIdentityService identity;
    const DeviceIdentityResult device = co_await identity.getOrCreateDeviceUid();
    const ApiService api;
    // Awaited here rather than returned as a task, so that api lives in this coroutine's frame
    // until the reply has come.
    Json reply = co_await api.fetchAccessStatus(device.deviceUid, serverId);
    co_return reply;
}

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

// The allocation stays at the size the layout gave, while the clip grows by the overhang on each
// side: 240 by 240 becomes 300 by 300, starting 30 further left and up. Without the wider clip GTK
// would cut the glow at the square.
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

// Paints from back to front: dots, glow, circle, icon. It only reads the button's cached fields
// and the session's state, so whoever changes those must queue a redraw.
bool PowerButtonWidget::Canvas::on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) {
    const Gdk::RGBA blue = themeColour("accent_bg_color", "#1c71d8");
    const Gdk::RGBA green = themeColour("vpn_connected_color", "#26a269");
    const Gdk::RGBA red = themeColour("vpn_stopping_color", "#c01c28");
    const Gdk::RGBA& fill = button_.colour_ == PowerColour::green ? green
                            : button_.colour_ == PowerColour::red ? red
                                                                  : blue;
    const bool animating = button_.animating_;
    const double v = button_.progress_;
    cairo->translate(get_allocated_width() / 2.0, get_allocated_height() / 2.0);

    if (animating) {
        const VpnViewState state = button_.vpn_.state();
        paintTwoLayerDots(cairo, v, blue, state == VpnViewState::disconnecting ? red : green);
    }

    // One full sine wave for each turn of the dots: v = 0.25 gives 1.025 and a radius of 92.25, v
    // = 0.75 gives 0.975 and 87.75. Both ends of the turn give 1, so the wrap from 1 to 0 doesn't
    // show.
    const double scale = animating ? 1 + kPulseDepth * std::sin(2 * M_PI * v) : 1.0;
    const double radius = kCircleRadius * scale;
    const double spread = animating ? kAnimatingSpread : kRestingSpread;
    const double blur = animating ? kAnimatingBlur : kRestingBlur;
    auto glow = Cairo::RadialGradient::create(0, 0, radius, 0, 0, radius + spread + blur);
    // Stops are fractions of the way from the circle's edge to the glow's end. While animating, 12
    // / 50 keeps full strength up to 0.24, and the half-strength stop falls at about 0.49.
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
        // The radius has the scale worked in already; scaling the context any earlier would apply
        // it to the circle twice.
        cairo->scale(scale, scale);
        Gdk::Cairo::set_source_pixbuf(cairo, power, -power->get_width() / 2.0,
                                      -power->get_height() / 2.0);
        cairo->paint();
    }
    return true;
}

// The order of the tests decides: disconnecting with isConnected true gives green, and red comes
// only once isConnected is false. Preparing or connecting without a connection gives blue.
PowerColour PowerButtonWidget::colourFor(VpnViewState state, bool isConnected) {
    // isConnected still holds through most of a stop, so a stop stays green until it ends.
    if (state == VpnViewState::connected || isConnected) {
        return PowerColour::green;
    }
    return state == VpnViewState::disconnecting ? PowerColour::red : PowerColour::blue;
}

// These states also make on_clicked ignore clicks, so a state added here both moves and blocks the
// button.
bool PowerButtonWidget::animatesIn(VpnViewState state) {
    return state == VpnViewState::preparing || state == VpnViewState::connecting ||
           state == VpnViewState::disconnecting;
}

PowerButtonWidget::PowerButtonWidget(ScreenContext& context, std::optional<User> user,
                                     AccessCheck accessCheck)
    : context_(context),
      vpn_(*context.state.vpn),
      user_(std::move(user)),
      accessCheck_(accessCheck ? std::move(accessCheck) : AccessCheck(askTheService)) {
    get_style_context()->add_class("power-button");
    set_relief(Gtk::RELIEF_NONE);
    set_halign(Gtk::ALIGN_CENTER);
    add(canvas_);
    canvas_.show();
    // Sets name and colour before the first change is reported. The button isn't mapped yet, so no
    // frame callback starts here.
    refresh();
    vpnChanges_ = vpn_.addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
}

PowerButtonWidget::~PowerButtonWidget() {
    stopTicking();
    // The canvas leaves while the button is still whole; on its own it would try later, when
    // GTK no longer knows it as the button's child.
    remove();
}

// The name is set each time, since a change of language alone must renew it; the canvas is redrawn
// only when its colour or motion differs. updateTicking comes last because it reads the new
// animating_.
void PowerButtonWidget::refresh() {
    const VpnViewState state = vpn_.state();
    const bool connected = state == VpnViewState::connected || vpn_.isConnected();
    kit::nameIconButton(*this, connected ? kit::texts().disconnect() : kit::texts().connect());
    const PowerColour colour = colourFor(state, vpn_.isConnected());
    const bool animating = animatesIn(state);
    if (colour != colour_ || animating != animating_) {
        colour_ = colour;
        animating_ = animating;
        canvas_.queue_draw();
    }
    updateTicking();
}

void PowerButtonWidget::on_map() {
    Gtk::Button::on_map();
    updateTicking();
}

void PowerButtonWidget::on_unmap() {
    // Called directly, not through updateTicking: the button still counts as mapped until the base
    // class has run.
    stopTicking();
    Gtk::Button::on_unmap();
}

// Brings the callback in line with the present state, and may be called at any time: a running
// callback is left alone, so its turn isn't restarted by a further refresh.
void PowerButtonWidget::updateTicking() {
    if (!animating_ || !get_mapped() || !animationsEnabled(*this)) {
        stopTicking();
        return;
    }
    if (tick_ == 0) {
        firstFrameUs_ = -1;
        tick_ = add_tick_callback(sigc::mem_fun(*this, &PowerButtonWidget::onTick));
    }
}

void PowerButtonWidget::stopTicking() {
    if (tick_ != 0) {
        remove_tick_callback(tick_);
        tick_ = 0;
    }
}

bool PowerButtonWidget::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const std::int64_t nowUs = clock->get_frame_time();
    if (firstFrameUs_ < 0) {
        firstFrameUs_ = nowUs;
    }
    // Unlike the launch screen's pulse, the turn wraps and doesn't run back: 3500 ms is 2.5 turns,
    // so progress_ is 0.5.
    const double runs = static_cast<double>(nowUs - firstFrameUs_) / 1000.0 / kDotsPeriodMs;
    progress_ = runs - std::floor(runs);
    canvas_.queue_draw();
    return true;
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
    // Catches busy states outside the animated ones; these are answered with their label instead
    // of silence.
    if (isBusy(state)) {
        _showSnack(std::string(labelOf(state)));
        return;
    }
    scope_.spawn(_handleTap(*server));
}

// The server is taken by value, so the task keeps the one chosen at the click even if the
// selection changes while it waits.
core::Task<void> PowerButtonWidget::_handleTap(VpnServer server) {
    if (isBusy(vpn_.state())) {
        co_return;
    }
    if (vpn_.state() == VpnViewState::connected || vpn_.isConnected()) {
        co_await vpn_.stopVpn({.userRequested = true, .keepInternetWatchdog = false});
        co_return;
    }
    const std::optional<SetupStatus> setup = co_await vpn_.checkSetup();
    // Only a status that is known and not ready stops the start; an empty result lets it go on.
    if (setup && !setup->ready()) {
        _showSnack(setupNoticeText(*setup));
        co_return;
    }
    const bool online = co_await vpn_.ensureInternetAvailableBeforeStart();
    if (!online) {
        _showSnack(localizedVpnError());
        co_return;
    }
    std::string failure;
    try {
        const Json answer = co_await accessCheck_(server.id);
        const AccessReply reply = AccessReply::read(answer);
        if (!reply.canStart) {
            // The service's own words come first, the app's general text when it sent none. The
            // reason only decides whether a "Subscribe" action goes with them.
            const std::string message =
                reply.message.empty() ? kit::texts().vpnCannotStartNow() : reply.message;
            _showSnack(message,
                       shouldOpenSubscription(reply.reason) ? subscribeAction() : std::nullopt);
            co_return;
        }
        co_await vpn_.startVpn(user_, server);
        // The end of startVpn doesn't by itself mean success, so the outcome is read from the
        // session's state. user_ was read only after the checks, so a setUser during them counts.
        if (vpn_.state() != VpnViewState::connected && !vpn_.isConnected()) {
            _showSnack(serverProblemOr(kit::texts().failedToStartVpn()));
        }
        co_return;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Reached only after an exception from the access check or the start. Its text is shown only
    // if the session holds no error message of its own.
    _showSnack(serverProblemOr(kit::texts().failedToStartVpn() + ": " + failure));
}

// The session's message serves only as a sign that there is a problem; its text is not shown. A
// message of mere white space, such as " \n", counts as none and gives the caller's text.
std::string PowerButtonWidget::serverProblemOr(const std::string& otherwise) const {
    const std::string message = vpn_.errorMessage().value_or("");
    const bool blank = message.find_first_not_of(" \t\r\n") == std::string::npos;
    return blank ? otherwise : kServerProblem;
}

std::string PowerButtonWidget::localizedVpnError() const {
    const auto& texts = kit::texts();
    // Without a code the session's own message is used if there is one. With a code the message is
    // left aside, and unknown falls through to the general text.
    if (!vpn_.errorCode()) {
        return vpn_.errorMessage().value_or(texts.somethingWentWrong());
    }
    switch (*vpn_.errorCode()) {
        case VpnErrorCode::noInternet:
            return texts.noInternetVpnCannotStart();
        case VpnErrorCode::autoReconnectFailed:
            return texts.autoReconnectFailed();
        case VpnErrorCode::unknown:
            break;
    }
    return texts.somethingWentWrong();
}

std::optional<kit::SnackBarAction> PowerButtonWidget::subscribeAction() const {
    if (!context_.subscriptionScreen) {
        return std::nullopt;
    }
    // The lambda binds the ScreenContext itself and not this button, so the action may outlive the
    // button but not the context. The screen is made at the click, not when the message appears.
    return kit::SnackBarAction{kit::texts().subscribe(), [&context = context_] {
                                   context.navigation->push(context.subscriptionScreen());
                               }};
}

void PowerButtonWidget::_showSnack(const std::string& text,
                                   std::optional<kit::SnackBarAction> action) {
    // Without a snack bar the message is dropped, and the rest of the tap runs as before.
    if (context_.snackBar == nullptr) {
        return;
    }
    context_.snackBar->showMessage(text, std::move(action));
}

}  // namespace vorn::ui
