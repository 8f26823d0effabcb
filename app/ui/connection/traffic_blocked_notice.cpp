#include "app/ui/connection/traffic_blocked_notice.h"

#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kWidthInCharacters = 36;

}  // namespace

TrafficBlockedNotice::TrafficBlockedNotice(VpnProvider& vpn) : vpn_(vpn) {
    get_style_context()->add_class("traffic-blocked-notice");
    set_line_wrap(true);
    set_justify(Gtk::JUSTIFY_CENTER);
    set_max_width_chars(kWidthInCharacters);
    set_halign(Gtk::ALIGN_CENTER);
    set_no_show_all(true);
    refresh();
    vpnChanges_ = vpn_.addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
}

void TrafficBlockedNotice::refresh() {
    const bool connected = vpn_.state() == VpnViewState::connected || vpn_.isConnected();
    set_text(kit::texts().trafficBlockedNotice());
    set_visible(vpn_.trafficBlocked() && !connected);
}

}  // namespace vorn::ui
