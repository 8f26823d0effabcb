#pragma once

// The program at home on the desktop: the status icon, what closing the window does, the start
// hidden at login and the connect at login, and the notifications of what the user did not
// cause. Made once by the app's entry, after the shell, for the whole run.
#include <gtkmm/window.h>

#include <memory>

#include "app/platform/desktop_notifications.h"
#include "app/platform/status_notifier_hosts.h"
#include "app/providers/connect_at_login.h"
#include "app/providers/desktop_notices.h"
#include "app/ui/desktop/desktop_window.h"
#include "app/ui/desktop/status_icon.h"
#include "app/ui/startup/app_shell.h"

namespace vorn::ui {

class DesktopIntegration {
  public:
    // `startedAtLogin`: the program was started with --hidden, as the autostart entry does.
    DesktopIntegration(Gtk::Window& window, AppShell& shell, AppState& state, bool startedAtLogin);
    ~DesktopIntegration();
    DesktopIntegration(const DesktopIntegration&) = delete;
    DesktopIntegration& operator=(const DesktopIntegration&) = delete;

    StatusIcon& statusIcon() { return *icon_; }
    DesktopWindow& window() { return *window_; }
    const platform::StatusNotifierHosts& hosts() const { return hosts_; }

  private:
    void quit();
    void post(DesktopNotice notice);

    Gtk::Window& gtkWindow_;
    AppState& state_;
    platform::StatusNotifierHosts hosts_;
    platform::DesktopNotifications notifications_;
    std::unique_ptr<StatusIcon> icon_;
    std::unique_ptr<DesktopWindow> window_;
    DesktopNotices notices_;
    ConnectAtLogin connectAtLogin_;
    core::ScheduledCallPtr quitting_;
};

// Whether the program's arguments ask for a hidden start (--hidden).
bool startsHidden(char** arguments);

}  // namespace vorn::ui
