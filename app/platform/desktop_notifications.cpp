/*
 * Sends each notification as an asynchronous Notify call on the session bus and handles the answer
 * in onShown. The id that the daemon returns is kept in the shared State, and the next show sends
 * it as the id to replace. Failures to connect or to post go to the failure report, except for
 * calls that were cancelled.
 */
#include "app/platform/desktop_notifications.h"

#include <utility>

namespace vorn::platform {
namespace {

constexpr char kApplicationName[] = "Vorn-VPN";
constexpr char kApplicationIcon[] = "com.quendril.vornvpn";
constexpr int kCallLimitMs = 10000;

}  // namespace

DesktopNotifications::DesktopNotifications(FailureReport reportFailure)
    : state_(std::make_shared<State>(State{0, std::move(reportFailure)})),
      cancellable_(g_cancellable_new()) {}

DesktopNotifications::~DesktopNotifications() {
    // Pending calls still end in onShown, with a cancelled error; their own reference keeps State
    // alive until then.
    g_cancellable_cancel(cancellable_.get());
}

void DesktopNotifications::show(const std::string& title, const std::string& body) {
    GError* failure = nullptr;
    // The process's shared connection; the application object made it long before.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (bus == nullptr) {
        state_->reportFailure(failure->message);
        g_error_free(failure);
        return;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop finds the app's name, icon and settings by its desktop entry.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kApplicationIcon));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    // A lastId of 0 replaces nothing, the null stands for an empty action list, and -1 leaves the
    // display time to the daemon.
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", kApplicationName, state_->lastId, kApplicationIcon,
                      title.c_str(), body.c_str(), nullptr, &hints, -1);
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallLimitMs,
                           cancellable_.get(), &DesktopNotifications::onShown,
                           new std::shared_ptr<State>(state_));
    // The pending call holds its own reference to the connection.
    g_object_unref(bus);
}

void DesktopNotifications::onShown(GObject* bus, GAsyncResult* result, gpointer data) {
    // Takes over the heap copy made in show, so every return path releases it.
    std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &failure);
    if (reply == nullptr) {
        if (!g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            (*state)->reportFailure(failure->message);
        }
        g_error_free(failure);
        return;
    }
    g_variant_get(reply, "(u)", &(*state)->lastId);
    g_variant_unref(reply);
}

}  // namespace vorn::platform
