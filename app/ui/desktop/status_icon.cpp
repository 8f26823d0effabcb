#include "app/ui/desktop/status_icon.h"

#include <libayatana-appindicator/app-indicator.h>

#include <utility>

#include "app/providers/auth_provider.h"
#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/connection/connect_outcome_text.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

std::string stateText(DesktopStatus status, VpnViewState state) {
    const auto& texts = kit::texts();
    switch (status) {
        case DesktopStatus::connected:
            return texts.connected();
        case DesktopStatus::connecting:
            return state == VpnViewState::disconnecting ? texts.disconnecting()
                                                        : texts.connecting();
        case DesktopStatus::blocked:
            return texts.trafficBlockedState();
        case DesktopStatus::disconnected:
            break;
    }
    return texts.disconnected();
}

}  // namespace

StatusIcon::StatusIcon(AppState& state, Actions actions)
    : state_(state), actions_(std::move(actions)) {
    const std::string icon(statusIconName(status_));
    indicator_ = app_indicator_new(kItemId, icon.c_str(), APP_INDICATOR_CATEGORY_COMMUNICATIONS);
    app_indicator_set_title(indicator_, "Vorn-VPN");
    g_signal_connect(indicator_, "connection-changed", G_CALLBACK(&StatusIcon::onConnectionChanged),
                     this);

    // The first two lines say how things stand; they are not dimmed, which would leave them
    // too faint to read, and choosing one shows the window with the whole story.
    stateItem_.signal_activate().connect([this] { actions_.showWindow(); });
    serverItem_.signal_activate().connect([this] { actions_.showWindow(); });
    connectItem_.signal_activate().connect([this] { scope_.spawn(toggleConnection()); });
    showWindowItem_.signal_activate().connect([this] { actions_.showWindow(); });
    quitItem_.signal_activate().connect([this] { actions_.quit(); });
    for (Gtk::MenuItem* item :
         {&stateItem_, &serverItem_, static_cast<Gtk::MenuItem*>(&firstSeparator_), &connectItem_,
          &showWindowItem_, static_cast<Gtk::MenuItem*>(&secondSeparator_), &quitItem_}) {
        menu_.append(*item);
    }
    menu_.show_all();
    app_indicator_set_menu(indicator_, menu_.gobj());
    // Where the desktop's host takes a middle click, it shows the window.
    app_indicator_set_secondary_activate_target(indicator_, GTK_WIDGET(showWindowItem_.gobj()));

    vpnChanges_ = state_.vpn->addListener([this] { show(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { show(); });
    show();
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

StatusIcon::~StatusIcon() {
    g_signal_handlers_disconnect_by_data(indicator_, this);
    g_object_unref(indicator_);
}

void StatusIcon::onConnectionChanged(AppIndicator*, gboolean connected, gpointer self) {
    static_cast<StatusIcon*>(self)->registered_.set(connected != FALSE);
}

bool StatusIcon::sessionToEnd() const {
    const VpnProvider& vpn = *state_.vpn;
    return vpn.state() == VpnViewState::connected || vpn.isConnected() || vpn.trafficBlocked();
}

void StatusIcon::show() {
    const VpnProvider& vpn = *state_.vpn;
    const auto& texts = kit::texts();
    status_ = desktopStatusOf(vpn.state(), vpn.trafficBlocked());
    const bool ending = sessionToEnd();
    Shown shown{
        std::string(statusIconName(status_)),
        stateText(status_, vpn.state()),
        vpn.selectedServer() ? vpn.selectedServer()->name : texts.noServerSelected(),
        ending ? texts.disconnect() : texts.connect(),
        !isBusy(vpn.state()) && (ending || vpn.selectedServer()),
        texts.showWindow(),
        texts.quit(),
    };
    // The controller notifies every second while connected (its clock): the panel hears only of
    // real changes.
    if (shown == shown_) {
        return;
    }
    shown_ = std::move(shown);
    app_indicator_set_icon_full(indicator_, shown_.icon.c_str(), shown_.state.c_str());
    stateItem_.set_label(shown_.state);
    serverItem_.set_label(shown_.server);
    connectItem_.set_label(shown_.action);
    connectItem_.set_sensitive(shown_.actionEnabled);
    showWindowItem_.set_label(shown_.showWindow);
    quitItem_.set_label(shown_.quit);
}

core::Task<void> StatusIcon::toggleConnection() {
    VpnProvider& vpn = *state_.vpn;
    if (isBusy(vpn.state())) {
        co_return;
    }
    ConnectionFlow& flow = vpn.connection();
    if (sessionToEnd()) {
        const ConnectionFlow::StopFailure failure = co_await flow.disconnect();
        if (failure) {
            actions_.tell(stopFailureText(*failure));
        }
        co_return;
    }
    if (!vpn.selectedServer()) {
        co_return;
    }
    const ConnectionFlow::Outcome outcome =
        co_await flow.connect(state_.auth->user(), *vpn.selectedServer());
    const std::string text = connectOutcomeText(outcome, ConnectControl::powerButton);
    if (!text.empty()) {
        actions_.tell(text);
    }
}

}  // namespace vorn::ui
