/*
 * Tells the user that traffic is blocked while no tunnel is up, and offers a button that
 * disconnects. refresh() derives text, button state and visibility from the VPN provider, at
 * construction and on each change of provider or language. The button spawns _turnOff() in the
 * notice's task scope, which reports a failed stop in the snack bar.
 */
#include "app/ui/connection/traffic_blocked_notice.h"

#include "app/providers/connection_flow.h"
#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/connection/connect_outcome_text.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kWidthInCharacters = 36;
constexpr int kSpacing = 8;

}  // namespace

TrafficBlockedNotice::TrafficBlockedNotice(VpnProvider& vpn, kit::SnackBar& snackBar)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, kSpacing), vpn_(vpn), snackBar_(snackBar) {
    get_style_context()->add_class("traffic-blocked-notice");
    message_.set_line_wrap(true);
    message_.set_justify(Gtk::JUSTIFY_CENTER);
    message_.set_max_width_chars(kWidthInCharacters);
    turnOff_.set_halign(Gtk::ALIGN_CENTER);
    turnOff_.signal_clicked().connect([this] { scope_.spawn(_turnOff()); });
    pack_start(message_, false, false);
    pack_start(turnOff_, false, false);
    set_halign(Gtk::ALIGN_CENTER);
    show_all_children();
    // The page around it calls show_all(), which would otherwise reveal the notice when nothing is
    // blocked; from here on only refresh() decides.
    set_no_show_all(true);
    refresh();
    vpnChanges_ = vpn_.addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
}

void TrafficBlockedNotice::refresh() {
    const bool connected = vpn_.state() == VpnViewState::connected || vpn_.isConnected();
    message_.set_text(kit::texts().trafficBlockedNotice());
    turnOff_.set_label(kit::texts().turnVpnOff());
    turnOff_.set_sensitive(!isBusy(vpn_.state()));
    set_visible(vpn_.trafficBlocked() && !connected);
}

core::Task<void> TrafficBlockedNotice::_turnOff() {
    // Checked again here because the state, not the button's look, decides whether a stop may
    // begin.
    if (isBusy(vpn_.state())) {
        co_return;
    }
    const ConnectionFlow::StopFailure failure = co_await vpn_.connection().disconnect();
    if (failure) {
        snackBar_.showMessage(stopFailureText(*failure));
    }
}

}  // namespace vorn::ui
