#include "app/platform/sleep_monitor.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "app/core/gio_call.h"

namespace vorn::platform {
namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";

core::Task<core::GObjectPtr<GDBusConnection>> systemBus() {
    return core::gioCall(
        [](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            g_bus_get(G_BUS_TYPE_SYSTEM, cancellable, callback, data);
        },
        [](GObject*, GAsyncResult* result, GError** error) {
            return core::GObjectPtr<GDBusConnection>(g_bus_get_finish(result, error));
        });
}

// Inhibit("sleep", who, why, "delay"): the descriptor that holds the lock.
core::Task<int> inhibitSleep(GDBusConnection* connection) {
    return core::gioCall(
        [connection](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            g_dbus_connection_call_with_unix_fd_list(
                connection, kLogindName, kLogindPath, kManagerInterface, "Inhibit",
                g_variant_new("(ssss)", "sleep", "Vorn-VPN",
                              "Checks the VPN tunnel once the computer wakes up", "delay"),
                G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, cancellable, callback,
                data);
        },
        [](GObject* source, GAsyncResult* result, GError** error) {
            GUnixFDList* descriptors = nullptr;
            GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(
                reinterpret_cast<GDBusConnection*>(source), &descriptors, result, error);
            int lock = -1;
            if (reply != nullptr) {
                gint32 index = -1;
                g_variant_get(reply, "(h)", &index);
                g_variant_unref(reply);
                if (descriptors != nullptr) {
                    lock = g_unix_fd_list_get(descriptors, index, error);
                }
            }
            if (descriptors != nullptr) {
                g_object_unref(descriptors);
            }
            return lock;
        });
}

}  // namespace

LogindSleepMonitor::LogindSleepMonitor() {
    scope_.spawn(_follow());
}

LogindSleepMonitor::~LogindSleepMonitor() {
    if (subscription_ != 0) {
        g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
    }
    if (watch_ != 0) {
        g_bus_unwatch_name(watch_);
    }
    _releaseLock();
}

core::Task<> LogindSleepMonitor::_follow() {
    // A machine without a system bus (a container, a test) has no sleep to follow.
    try {
        connection_ = co_await systemBus();
    } catch (const core::GioError&) {
        co_return;
    }
    // The sender filter follows logind's current owner: nobody else on the bus can make the app
    // think the machine slept.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_.get(), kLogindName, kManagerInterface, "PrepareForSleep", kLogindPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &LogindSleepMonitor::onPrepareForSleep, this, nullptr);
    watch_ = g_bus_watch_name_on_connection(
        connection_.get(), kLogindName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        &LogindSleepMonitor::onNameAppeared, &LogindSleepMonitor::onNameVanished, this, nullptr);
}

core::Task<> LogindSleepMonitor::_takeLock() {
    int lock = -1;
    try {
        lock = co_await inhibitSleep(connection_.get());
    } catch (const core::GioError&) {
        // Without the lock the app still hears of sleep, only without being waited for.
        co_return;
    }
    // One lock at a time: a newer one replaces an older. One that comes back while the machine
    // is already going to sleep would only hold the sleep up.
    _releaseLock();
    if (sleeping_) {
        close(lock);
        co_return;
    }
    lock_ = lock;
}

void LogindSleepMonitor::_releaseLock() {
    if (lock_ >= 0) {
        close(lock_);
        lock_ = -1;
    }
}

void LogindSleepMonitor::onNameAppeared(GDBusConnection*, const gchar*, const gchar*,
                                        gpointer self) {
    auto* monitor = static_cast<LogindSleepMonitor*>(self);
    monitor->scope_.spawn(monitor->_takeLock());
}

void LogindSleepMonitor::onNameVanished(GDBusConnection*, const gchar*, gpointer self) {
    // The lock went with the old owner.
    static_cast<LogindSleepMonitor*>(self)->_releaseLock();
}

void LogindSleepMonitor::onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant* parameters,
                                           gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
        return;
    }
    gboolean sleeping = FALSE;
    g_variant_get(parameters, "(b)", &sleeping);
    auto* monitor = static_cast<LogindSleepMonitor*>(self);
    monitor->sleeping_ = sleeping != FALSE;
    if (sleeping) {
        monitor->goingToSleep.emit();
        monitor->_releaseLock();
    } else {
        monitor->resumed.emit();
        monitor->scope_.spawn(monitor->_takeLock());
    }
}

}  // namespace vorn::platform
