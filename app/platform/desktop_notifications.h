#pragma once

// Posts desktop notifications (org.freedesktop.Notifications on the session bus) without ever
// waiting for the notification daemon: a daemon that hangs must not hang the window, which
// libnotify's own show would (it calls the daemon synchronously). Each notification replaces the
// one this object posted before, so one story (the VPN dropped, then came back) stays one bubble.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/core/gobject_ptr.h"

namespace vorn::platform {

class DesktopNotifications {
  public:
    // Told the reason whenever a notification could not be shown.
    using FailureReport = std::function<void(const std::string& reason)>;

    explicit DesktopNotifications(FailureReport reportFailure);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Shows `title` and `body` under the app's name and icon. Without a session bus or a daemon
    // nothing is shown, and the failure is reported.
    void show(const std::string& title, const std::string& body);

  private:
    // Shared with the pending calls, so that a late answer never reaches a destroyed object.
    struct State {
        std::uint32_t lastId = 0;
        FailureReport reportFailure;
    };
    static void onShown(GObject* bus, GAsyncResult* result, gpointer state);

    std::shared_ptr<State> state_;
    core::GObjectPtr<GCancellable> cancellable_;
};

}  // namespace vorn::platform
