/*
 * Shows the session's state as a line with an icon or spinner, a step text and a list of details,
 * all driven by one refresh. The constructor builds every widget once; refresh then only changes
 * texts, style classes and visibility, and it runs at the end of construction and after controller
 * or locale changes. Wording and look come from sessionStatus, while the visibility of the details
 * is worked out here from the controller. Widgets that refresh shows or hides are kept out of
 * show_all, which would reveal them all at once.
 */
#include "app/ui/connection/session_status_panel.h"

#include <gtkmm/listboxrow.h>

#include <chrono>

#include "app/core/clock.h"
#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kLineWidthInCharacters = 40;

// There is no default label, so a compiler can warn about a look without a case; such a look would
// get the disabled icon.
const char* iconOf(SessionLook look) {
    switch (look) {
        case SessionLook::connected:
            return "network-vpn-symbolic";
        case SessionLook::trafficBlocked:
            return "network-vpn-no-route-symbolic";
        case SessionLook::busy:
            return "network-vpn-acquiring-symbolic";
        case SessionLook::notConnected:
            break;
    }
    return "network-vpn-disabled-symbolic";
}

// Each look has a class of its own, because refresh removes the old look's class by asking this
// function for it again.
const char* styleOf(SessionLook look) {
    switch (look) {
        case SessionLook::connected:
            return "session-connected";
        case SessionLook::trafficBlocked:
            return "session-blocked";
        case SessionLook::busy:
            return "session-busy";
        case SessionLook::notConnected:
            break;
    }
    return "session-not-connected";
}

std::string titleOf(SessionStatusPanel::Detail detail) {
    const auto& texts = kit::texts();
    using Detail = SessionStatusPanel::Detail;
    switch (detail) {
        case Detail::server:
            return texts.detailServer();
        case Detail::address:
            return texts.detailAddress();
        case Detail::protocol:
            return texts.detailProtocol();
        case Detail::publicAddress:
            return texts.detailPublicAddress();
        case Detail::connectedSince:
            break;
    }
    return texts.detailConnectedSince();
}

}  // namespace

SessionStatusPanel::SessionStatusPanel(VpnProvider& vpn)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), vpn_(vpn) {
    get_style_context()->add_class("session-status");
    lineRow_.set_halign(Gtk::ALIGN_CENTER);
    spinner_.set_no_show_all(true);
    lineRow_.pack_start(spinner_, false, false);
    icon_.set_no_show_all(true);
    lineRow_.pack_start(icon_, false, false);
    line_.get_style_context()->add_class("session-status-line");
    line_.set_line_wrap(true);
    line_.set_justify(Gtk::JUSTIFY_CENTER);
    line_.set_max_width_chars(kLineWidthInCharacters);
    lineRow_.pack_start(line_, false, false);
    pack_start(lineRow_, false, false);

    step_.get_style_context()->add_class("dim-label");
    step_.set_line_wrap(true);
    step_.set_justify(Gtk::JUSTIFY_CENTER);
    step_.set_max_width_chars(kLineWidthInCharacters);
    step_.set_no_show_all(true);
    pack_start(step_, false, false);

    // libhandy's boxed list: rows in one rounded card, as in GNOME's settings.
    details_.get_style_context()->add_class("content");
    details_.get_style_context()->add_class("session-details");
    details_.set_selection_mode(Gtk::SELECTION_NONE);
    details_.set_margin_top(6);
    // Rows are appended in array order and looked up by the enumerator's value, so the order of
    // Detail is also the order on screen. Titles stay empty here until setDetail fills them.
    for (DetailRow& row : rows_) {
        auto* listRow = Gtk::manage(new Gtk::ListBoxRow());
        listRow->set_activatable(false);
        listRow->set_selectable(false);
        // Nothing in a row does anything: Tab passes the list by.
        listRow->set_can_focus(false);
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
        box->get_style_context()->add_class("session-detail");
        row.title.set_xalign(0);
        row.title.get_style_context()->add_class("dim-label");
        box->pack_start(row.title, false, false);
        // Selectable for copying, out of the Tab order as the setup notice's command is.
        row.value.set_selectable(true);
        row.value.set_can_focus(false);
        row.value.set_xalign(1);
        row.value.set_line_wrap(true);
        row.value.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
        box->pack_end(row.value, true, true);
        listRow->add(*box);
        details_.append(*listRow);
    }
    // The order matters: show_all does nothing on a widget already marked no-show-all. The rows
    // are made visible first, then the mark keeps the panel's own show_all from touching the list,
    // and refresh decides whether it appears.
    details_.show_all();
    details_.set_no_show_all(true);
    pack_start(details_, false, false);
    show_all();

    refresh();
    vpnChanges_ = vpn_.addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
}

std::string SessionStatusPanel::detail(Detail which) const {
    // Returns the text last set, even while the list is hidden, as refresh leaves old values in
    // place then; detailsShown tells whether they are current.
    return rows_[static_cast<std::size_t>(which)].value.get_text();
}

void SessionStatusPanel::setDetail(Detail which, const std::string& value) {
    DetailRow& row = rows_[static_cast<std::size_t>(which)];
    row.title.set_text(titleOf(which));
    // Setting a label's text clears its selection, so an unchanged value is left alone and a
    // refresh does not disturb a user who is copying it. The title is set each time to follow the
    // language.
    if (row.value.get_text() != value) {
        row.value.set_text(value);
    }
}

void SessionStatusPanel::refresh() {
    const SessionStatus status = sessionStatus(vpn_);
    if (status.look != look_) {
        get_style_context()->remove_class(styleOf(look_));
        look_ = status.look;
    }
    // Outside the condition because the first refresh may find the look equal to its initial
    // value, and the class would then never be added. Adding a class twice has no effect.
    get_style_context()->add_class(styleOf(look_));
    line_.set_text(status.line);
    const bool busy = look_ == SessionLook::busy;
    spinner_.set_visible(busy);
    // A hidden spinner still asks for frames while it spins.
    spinner_.property_active() = busy;
    icon_.set_visible(!busy);
    icon_.set_from_icon_name(iconOf(look_), Gtk::ICON_SIZE_LARGE_TOOLBAR);
    step_.set_text(status.step);
    step_.set_visible(!status.step.empty());

    const std::optional<VpnServer>& server = vpn_.selectedServer();
    // The list does not simply follow the look: during a reconnect the look is busy, yet the
    // session still counts as connected and its details stay. They go as soon as disconnecting
    // starts, even if isConnected still holds.
    const bool connected = vpn_.state() == VpnViewState::connected || vpn_.isConnected();
    const bool shown = connected && server && vpn_.state() != VpnViewState::disconnecting;
    details_.set_visible(shown);
    if (!shown) {
        return;
    }
    const auto& texts = kit::texts();
    setDetail(Detail::server,
              server->flag.empty() ? server->name : server->flag + " " + server->name);
    setDetail(Detail::address, addressText(*server));
    setDetail(Detail::protocol, protocolText(*server));
    setDetail(Detail::publicAddress,
              vpn_.publicAddress().empty() ? texts.notChecked() : vpn_.publicAddress());
    const auto since = vpn_.connectedAt();
    // A session without a recorded start shows a dash.
    setDetail(
        Detail::connectedSince,
        since ? connectedSinceText(*since, core::currentClock().wallNow()) : std::string("-"));
}

}  // namespace vorn::ui
