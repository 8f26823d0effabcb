#pragma once

// The servers page, pushed over the main page from the server selector: a status card with the
// account's traffic and a power button, one card per server, and a floating "Upgrade" button
// when the app has a subscription screen. The user picks a server and connects or disconnects
// here through the connection flow; while the flow watches the session, the page refreshes the
// traffic at each of its ticks and tells a refusal that ended the session. The server picked here
// is the session's server once the page is left with its back button (ServerChoice). The user and
// the session are read from the state objects, never kept here.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/liveness.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/traffic_usage.h"
#include "app/model/user.h"
#include "app/model/vpn_server.h"
#include "app/providers/connection_flow.h"
#include "app/providers/server_choice.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/button_face.h"
#include "app/ui/kit/page.h"
#include "app/ui/servers/server_list_card.h"
#include "app/ui/servers/servers_status_card.h"

namespace vorn::ui {

class ServersPage : public kit::Page {
  public:
    explicit ServersPage(ScreenContext& context);
    ~ServersPage() override;

    bool isLoading() const { return isLoading_; }
    bool busy() const;
    // The session is connected, as the connection controls show it.
    bool vpnRunning() const;
    // The server picked on the page, else the session's.
    const std::optional<VpnServer>& selectedServer() const { return choice_.selected(); }
    // The account's freshest record: the one the page loaded while signed in, else the signed-in
    // state's own.
    std::optional<User> user() const;
    std::int64_t usedTraffic() const { return traffic_.used; }
    const std::optional<std::int64_t>& trafficLimit() const { return traffic_.limit; }

    // Present only while the app has a subscription screen.
    Gtk::Button* upgradeButton() { return upgrade_ ? upgrade_.get() : nullptr; }
    ServersStatusCard& statusCard() { return statusCard_; }
    std::vector<ServerListCard*> serverCards();

  protected:
    void on_map() override;

  private:
    core::Task<void> _loadData();
    core::Task<void> _pollUsage();
    core::Task<void> _toggleVpn();
    core::Task<void> _startVpn();
    core::Task<void> _stopVpn();
    // The watch ended the session on the service's refusal.
    void onSessionRefused(const ConnectionFlow::Refused& refusal);
    core::Task<void> _openSubscriptionScreen(std::string message);
    void _showSnackBar(const std::string& text);

    void goBack();
    void select(const VpnServer& server);
    bool connectedNow() const;
    // Puts the current state on the widgets in place: focus and scroll position stay.
    void refresh();
    void showCards();

    ScreenContext& context_;
    ConnectionFlow& flow_;
    ServerChoice choice_;

    std::vector<VpnServer> servers_;
    // The last traffic reading that arrived: a poll that fails keeps the figures on screen.
    TrafficUsage traffic_;
    bool isLoading_ = true;
    bool didLoad_ = false;
    bool isToggling_ = false;

    ServersStatusCard statusCard_;
    Gtk::ListBox list_;
    std::vector<std::unique_ptr<ServerListCard>> cards_;
    std::unique_ptr<Gtk::Button> upgrade_;
    Gtk::Box upgradeColumn_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box upgradeContent_{Gtk::ORIENTATION_HORIZONTAL, kit::kIconLabelSpacing};
    Gtk::Image upgradeIcon_;
    Gtk::Label upgradeText_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
    core::Subscription usageDue_;
    core::Subscription sessionRefusals_;
    // Revoked when the page leaves: from then on nothing it started shows a message or changes
    // its state.
    core::LivenessToken shown_;
    // Last: what the page started ends before the widgets it reports on.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
