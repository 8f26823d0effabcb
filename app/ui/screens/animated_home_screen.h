#pragma once

// The servers page, pushed over the main page from the server selector: a status card with the
// account's traffic and a power button, one card per server, and a floating "Upgrade" button
// when the app has a subscription screen. The user picks a server and connects or disconnects
// here through the connection flow; while the flow watches the session, the page refreshes the
// traffic at each of its ticks and tells a refusal that ended the session. Its back button hands
// the choice back to whoever opened it.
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
#include "app/model/json.h"
#include "app/model/user.h"
#include "app/model/vpn_server.h"
#include "app/providers/connection_flow.h"
#include "app/ui/kit/page.h"
#include "app/ui/screens/app_state.h"
#include "app/ui/widgets/home_status_card.h"
#include "app/ui/widgets/server_list_card.h"

namespace vorn::ui {

// What the page hands back when its back button closes it.
struct ServersPageResult {
    std::optional<VpnServer> selectedServer;
    bool vpnRunning = false;
    // The chosen server's id differs from the one the page was opened with.
    bool serverChanged = false;
};

class AnimatedHomeScreen : public kit::Page {
  public:
    using ResultSlot = std::shared_ptr<std::optional<ServersPageResult>>;

    // `result` receives the page's result when its back button closes it.
    AnimatedHomeScreen(ScreenContext& context, std::optional<VpnServer> selectedServer,
                       bool vpnRunning, ResultSlot result);
    ~AnimatedHomeScreen() override;

    // The server selector's values changed while the page is open.
    void setArguments(std::optional<VpnServer> selectedServer, bool vpnRunning);

    // One usage reading of the account's traffic statistics.
    struct UsageReading {
        std::int64_t used = 0;
        std::optional<std::int64_t> limit;
    };
    static UsageReading readUsage(const Json& usage);
    // A number truncated, a text trimmed and parsed as a whole number; anything else gives 0.
    static std::int64_t _readInt(const Json& value);

    ServersPageResult result() const;
    // Ends when the page leaves or goes away.
    core::Liveness shownLiveness() const { return shown_.watch(); }
    bool isLoading() const { return isLoading_; }
    bool busy() const;
    bool vpnRunning() const { return vpnRunning_; }
    const std::optional<VpnServer>& selectedServer() const { return selectedServer_; }
    std::int64_t usedTraffic() const { return usedTraffic_; }
    const std::optional<std::int64_t>& trafficLimit() const { return trafficLimit_; }

    // Present only while the app has a subscription screen.
    Gtk::Button* upgradeButton() { return upgrade_ ? upgrade_.get() : nullptr; }
    HomeStatusCard& statusCard() { return statusCard_; }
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
    const std::optional<VpnServer> openedWith_;
    ResultSlot result_;
    ConnectionFlow& flow_;

    std::optional<VpnServer> selectedServer_;
    bool vpnRunning_;
    // The opener's values as last handed over.
    std::optional<std::int64_t> argumentServerId_;
    bool argumentRunning_;
    std::vector<VpnServer> servers_;
    std::optional<User> user_;
    std::int64_t usedTraffic_ = 0;
    std::optional<std::int64_t> trafficLimit_;
    bool isLoading_ = true;
    bool didLoad_ = false;
    bool isToggling_ = false;

    HomeStatusCard statusCard_;
    Gtk::ListBox list_;
    std::vector<std::unique_ptr<ServerListCard>> cards_;
    std::unique_ptr<Gtk::Button> upgrade_;
    Gtk::Box upgradeContent_{Gtk::ORIENTATION_HORIZONTAL, 8};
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
