/*
 * Plays the settings portal on a private bus connection, so that code reading the color scheme
 * meets a real D-Bus peer. The constructor exports the object and then claims the portal's name;
 * from then on methodCalled answers reads from colorScheme_, and changeColorScheme updates that
 * value and broadcasts it. A second, short-lived connection can send the same signal under another
 * sender. Replies are dispatched by the main loop, which runLoopUntil turns while a test waits.
 */
#include "tests/support/fake_desktop_portal.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace vorn::theme::testing {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

// GIO checks incoming calls against this description, so with this one a ReadOne call is refused
// before it reaches methodCalled.
constexpr const char* kReadOnlyXml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
  </interface>
</node>)";

constexpr const char* kReadAndReadOneXml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
  </interface>
</node>)";

// Takes over the error: its text is copied before it is freed. A null error is accepted.
[[noreturn]] void failWith(const std::string& what, GError* error) {
    std::string message = what + ": " + (error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    throw std::runtime_error(message);
}

void emitSettingChanged(GDBusConnection* connection, guint32 colorScheme) {
    GError* error = nullptr;
    // The null destination makes this a broadcast. The flush writes the queued signal out before
    // returning, which matters to a caller that closes its connection right afterwards.
    if (!g_dbus_connection_emit_signal(
            connection, nullptr, kPortalPath, kSettingsInterface, "SettingChanged",
            g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                          g_variant_new_uint32(colorScheme)),
            &error) ||
        !g_dbus_connection_flush_sync(connection, nullptr, &error)) {
        failWith("Cannot emit SettingChanged", error);
    }
}

// Has to keep the timer alive: runLoopUntil removes it by id at the end, and GLib complains about
// an id that is already gone.
gboolean wakeUp(gpointer) {
    return G_SOURCE_CONTINUE;
}

}  // namespace

// Opens a new connection instead of GIO's shared one, so each caller is a separate peer with its
// own unique name. The caller owns the result and must close and unref it.
GDBusConnection* newSessionConnection() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        failWith("No session bus (run the test inside dbus-run-session)", error);
    }
    // The message bus flag makes GIO perform the Hello exchange, which a bus requires before other
    // calls.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (connection == nullptr) {
        failWith("Cannot connect to the session bus", error);
    }
    return connection;
}

FakeDesktopPortal::FakeDesktopPortal(guint32 colorScheme, Methods methods)
    : connection_(newSessionConnection()), colorScheme_(colorScheme) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        methods == Methods::readOnly ? kReadOnlyXml : kReadAndReadOneXml, &error);
    if (node == nullptr) {
        failWith("Bad portal description", error);
    }
    static const GDBusInterfaceVTable vtable{
        &FakeDesktopPortal::methodCalled, nullptr, nullptr, {}};
    // The object is exported before the name is requested, so whoever sees the name appear can
    // already call it. The raw this pointer stays registered until the destructor.
    registration_ = g_dbus_connection_register_object(connection_, kPortalPath, node->interfaces[0],
                                                      &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (registration_ == 0) {
        failWith("Cannot export the portal", error);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kPortalName, 0U), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        failWith("Cannot own the portal's name", error);
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // In D-Bus 1 means primary owner. With flags 0, a name already taken would normally give 2, a
    // place in the queue, and calls would go to the other owner.
    if (result != 1) {
        throw std::runtime_error("The portal's name is owned by someone else");
    }
}

// Unregisters first, so no call can reach a destroyed object. Closing the connection makes the bus
// release the name for the next portal.
FakeDesktopPortal::~FakeDesktopPortal() {
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

void FakeDesktopPortal::changeColorScheme(guint32 colorScheme) {
    // Stored before the signal goes out, so a read prompted by the signal gets the new value.
    colorScheme_ = colorScheme;
    emitSettingChanged(connection_, colorScheme);
}

void FakeDesktopPortal::methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* methodName, GVariant* parameters,
                                     GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<FakeDesktopPortal*>(self);
    const gchar* settingsNamespace = nullptr;
    const gchar* key = nullptr;
    // The & forms borrow the strings from parameters, so they are not freed here.
    g_variant_get(parameters, "(&s&s)", &settingsNamespace, &key);
    // Other settings get an error reply and are not counted in readsAnswered_.
    if (std::strcmp(settingsNamespace, "org.freedesktop.appearance") != 0 ||
        std::strcmp(key, "color-scheme") != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
        return;
    }
    ++portal->readsAnswered_;
    GVariant* value = g_variant_new_uint32(portal->colorScheme_);
    // Read predates ReadOne and wraps the value in one more variant.
    if (std::strcmp(methodName, "Read") == 0) {
        value = g_variant_new_variant(value);
    }
    // With color scheme 1, ReadOne returns a variant holding uint32 1, and Read a variant holding
    // a variant holding uint32 1.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

void emitSettingChangedFromElsewhere(guint32 colorScheme) {
    // The bus stamps signals with the sender's unique name, so this one differs from the portal's
    // only by its sender.
    GDBusConnection* stranger = newSessionConnection();
    emitSettingChanged(stranger, colorScheme);
    g_dbus_connection_close_sync(stranger, nullptr, nullptr);
    g_object_unref(stranger);
}

bool runLoopUntil(const std::function<bool()>& done, std::chrono::seconds patience) {
    // The monotonic clock counts microseconds, so the default 60 seconds add 60000000.
    gint64 giveUpAt = g_get_monotonic_time() +
                      std::chrono::duration_cast<std::chrono::microseconds>(patience).count();
    // A periodic wake-up, so a blocking iteration returns to look at the clock.
    guint ticker = g_timeout_add(100, &wakeUp, nullptr);
    while (!done() && g_get_monotonic_time() < giveUpAt) {
        // Blocks until some source is ready, which the ticker limits to roughly 100 ms. The null
        // context is the global default, where g_timeout_add also puts the ticker.
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(ticker);
    // Asked once more, so a condition met in the last iteration counts even if time has run out.
    return done();
}

}  // namespace vorn::theme::testing
