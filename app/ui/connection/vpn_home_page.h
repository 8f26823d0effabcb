#pragma once

// The main page, on the page frame without a back button: the title bar, the connection controls
// in a centred scrolling column as wide as the forms' at most, and the drawer over both. It starts
// nothing of the app's own: once it is drawn and the app's start-up (StartupSequence) has ended, it
// offers the access-code dialog to someone who is not signed in. It follows the sign-in state for
// its drawer; its controls read the user from that state.
#include <gtkmm/aboutdialog.h>
#include <gtkmm/box.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/app_state.h"
#include "app/ui/connection/connection_time_widget.h"
#include "app/ui/connection/home_drawer_panel.h"
#include "app/ui/connection/home_title_bar.h"
#include "app/ui/connection/power_button_widget.h"
#include "app/ui/connection/premium_button_widget.h"
#include "app/ui/connection/server_selector_widget.h"
#include "app/ui/connection/session_status_panel.h"
#include "app/ui/connection/setup_banner.h"
#include "app/ui/connection/speed_info_widget.h"
#include "app/ui/connection/traffic_blocked_notice.h"
#include "app/ui/connection/vpn_blocking_overlay.h"
#include "app/ui/kit/drawer.h"
#include "app/ui/kit/page.h"
#include "app/ui/signin/code_login_dialog.h"

namespace vorn::ui {

class VpnHomePage : public kit::Page {
  public:
    explicit VpnHomePage(ScreenContext& context);

    HomeTitleBar& titleBar() { return titleBar_; }
    HomeDrawerPanel& drawerPanel() { return panel_; }
    kit::Drawer& drawer() { return drawer_; }
    Gtk::Box& column() { return content(); }
    VpnBlockingOverlay& busyOverlay() { return busyOverlay_; }
    PowerButtonWidget& powerButton() { return powerButton_; }
    SessionStatusPanel& sessionStatus() { return sessionStatus_; }
    ServerSelectorWidget& serverSelector() { return serverSelector_; }
    SpeedInfoWidget& speedInfo() { return speedInfo_; }
    SetupBanner& setupBanner() { return setupBanner_; }
    TrafficBlockedNotice& trafficBlockedNotice() { return trafficBlockedNotice_; }
    // The access-code dialog while it is offered; null otherwise.
    CodeLoginDialog* codeLoginDialog() { return codeDialog_.get(); }
    // Set once the page has been drawn after the app's start-up ended.
    bool started() const { return started_; }

  private:
    // The drawer's entries in their order, each with what it opens.
    std::vector<DrawerEntry> drawerEntries();
    void openSettings();
    // The plan refusal's "Subscribe" of the power button; empty without a subscription screen.
    std::function<void()> subscriptionOpener();
    // One servers page at a time: a second press while one is open does nothing.
    core::Task<void> _openServersPage();
    core::Task<void> _afterFirstFrame();
    void startOnceReady();
    core::Task<void> _logout();
    // The primary menu's entries.
    HomeTitleBar::MenuActions menuActions();
    core::Task<void> _copyDiagnostics();
    core::Task<void> _saveDiagnostics();
    void showAbout();
    // The shortcuts window on the application window the page is in, in the language in force.
    void installShortcuts();
    core::Task<void> _showCodeLoginDialogIfNeeded();
    void refresh();
    // Gaps and margins for the space the page has (compact below 700 high or 420 wide).
    void fitTo(int width, int height);

    ScreenContext& context_;
    bool firstFrameShown_ = false;
    bool serversPageOpen_ = false;
    bool started_ = false;
    HomeDrawerPanel panel_;
    HomeTitleBar titleBar_;
    SetupBanner setupBanner_;
    ConnectionTimeWidget connectionTime_;
    PowerButtonWidget powerButton_;
    // The busy layer lies over the power button only, so the session's words stay readable.
    Gtk::Overlay powerArea_;
    SessionStatusPanel sessionStatus_;
    TrafficBlockedNotice trafficBlockedNotice_;
    // The server row and the traffic figures sit closer together than the rest of the column.
    Gtk::Box serverAndTraffic_{Gtk::ORIENTATION_VERTICAL};
    ServerSelectorWidget serverSelector_;
    SpeedInfoWidget speedInfo_;
    PremiumButtonWidget premiumButton_;
    VpnBlockingOverlay busyOverlay_;
    kit::Drawer& drawer_;
    std::unique_ptr<CodeLoginDialog> codeDialog_;
    std::unique_ptr<Gtk::AboutDialog> about_;
    Glib::RefPtr<Gtk::FileChooserNative> saveChooser_;
    core::Subscription authChanges_;
    core::Subscription startupChanges_;
    core::Subscription localeChanges_;
    // Last: the start-up ends before the widgets it updates.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
