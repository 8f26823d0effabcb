#pragma once

// Whether the desktop shows status icons: a StatusNotifierWatcher on the session bus
// (org.kde.StatusNotifierWatcher) that says a host, a panel's tray, is registered with it. KDE's
// panel is such a host, GNOME Shell one only with the AppIndicator extension. The answer follows
// the watcher as it comes and goes and as hosts register and leave.
#include <gio/gio.h>

#include "app/core/gobject_ptr.h"
#include "app/core/observable_value.h"

namespace vorn::platform {

class StatusNotifierHosts {
  public:
    static constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
    static constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

    // Watches the session bus of the process (DBUS_SESSION_BUS_ADDRESS).
    StatusNotifierHosts();
    ~StatusNotifierHosts();
    StatusNotifierHosts(const StatusNotifierHosts&) = delete;
    StatusNotifierHosts& operator=(const StatusNotifierHosts&) = delete;

    // A host is registered. False until the watcher has answered, and whenever there is no
    // watcher or no session bus.
    const core::ObservableValue<bool>& present() const { return present_; }
    // The first answer is in (or it is known that there is no watcher).
    const core::ObservableValue<bool>& answered() const { return answered_; }

  private:
    static void onAppeared(GDBusConnection* bus, const gchar* name, const gchar* owner,
                           gpointer self);
    static void onVanished(GDBusConnection* bus, const gchar* name, gpointer self);
    static void onSignal(GDBusConnection* bus, const gchar* sender, const gchar* path,
                         const gchar* interface, const gchar* member, GVariant* parameters,
                         gpointer self);
    static void onAnswer(GObject* bus, GAsyncResult* result, gpointer self);
    void ask();
    void unsubscribe();
    void settle(bool present);

    core::ObservableValue<bool> present_{false};
    core::ObservableValue<bool> answered_{false};
    guint watch_ = 0;
    guint signals_ = 0;
    core::GObjectPtr<GDBusConnection> bus_;
    // Cancelled with this object, so that no late answer reaches it.
    core::GObjectPtr<GCancellable> cancellable_;
};

}  // namespace vorn::platform
