#include "app/ui/connection/vpn_blocking_overlay.h"

#include <string>

#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

// What the box says in a busy state.
std::string busyText(VpnViewState state, bool reconnecting) {
    const auto& texts = kit::texts();
    if (reconnecting) {
        return texts.reconnecting() + "...";
    }
    switch (state) {
        case VpnViewState::preparing:
        case VpnViewState::connecting:
            return texts.connecting() + "...";
        case VpnViewState::disconnecting:
            return texts.disconnecting() + "...";
        default:
            break;
    }
    return texts.pleaseWait() + "...";
}

}  // namespace

VpnBlockingOverlay::VpnBlockingOverlay(VpnProvider& vpn, Gtk::Widget& blocked)
    : vpn_(vpn), blocked_(blocked) {
    get_style_context()->add_class("busy-overlay");
    box_.get_style_context()->add_class("busy-box");
    box_.set_halign(Gtk::ALIGN_CENTER);
    box_.set_valign(Gtk::ALIGN_CENTER);
    box_.pack_start(spinner_, false, false);
    box_.pack_start(text_, false, false);
    add(box_);
    box_.show_all();
    // Shown by the session's state alone, never by a show_all() of the page around it.
    set_no_show_all(true);
    refresh();
    vpnChanges_ = vpn_.addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
}

void VpnBlockingOverlay::refresh() {
    // A live session whose route is set up again after a network change is busy too.
    const bool busy = isBusy(vpn_.state()) || vpn_.isReconnecting();
    if (busy) {
        text_.set_text(busyText(vpn_.state(), vpn_.isReconnecting()));
        // A screen reader hears what the app is busy with.
        get_accessible()->set_name(text_.get_text());
        spinner_.start();
    } else {
        // A stopped spinner asks for no frames.
        spinner_.stop();
    }
    blocked_.set_sensitive(!busy);
    set_visible(busy);
}

}  // namespace vorn::ui
