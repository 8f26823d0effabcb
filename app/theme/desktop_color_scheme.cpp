#include "app/theme/desktop_color_scheme.h"

#include <cstring>
#include <memory>

#include "app/core/gio_call.h"

namespace vorn::theme {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr guint32 kPreferDark = 1;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// ReadOne answers the value in one variant; the older Read wraps it in a second one.
bool meansPreferDark(GVariant* value) {
    VariantPtr inner(g_variant_ref(value));
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
        inner.reset(g_variant_get_variant(inner.get()));
    }
    return g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32) &&
           g_variant_get_uint32(inner.get()) == kPreferDark;
}

core::Task<core::GObjectPtr<GDBusConnection>> sessionBus() {
    return core::gioCall(
        [](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            g_bus_get(G_BUS_TYPE_SESSION, cancellable, callback, data);
        },
        [](GObject*, GAsyncResult* result, GError** error) {
            return core::GObjectPtr<GDBusConnection>(g_bus_get_finish(result, error));
        });
}

core::Task<VariantPtr> callSettings(GDBusConnection* connection, const char* method) {
    return core::gioCall(
        [connection, method](GCancellable* cancellable, GAsyncReadyCallback callback,
                             gpointer data) {
            g_dbus_connection_call(connection, kPortalName, kPortalPath, kSettingsInterface, method,
                                   g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey),
                                   G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                                   callback, data);
        },
        [](GObject* source, GAsyncResult* result, GError** error) {
            return VariantPtr(g_dbus_connection_call_finish(
                reinterpret_cast<GDBusConnection*>(source), result, error));
        });
}

// Portals older than ReadOne only know Read.
core::Task<VariantPtr> readColorScheme(GDBusConnection* connection) {
    try {
        co_return co_await callSettings(connection, "ReadOne");
    } catch (const core::GioError& error) {
        if (!error.matches(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
            throw;
        }
    }
    co_return co_await callSettings(connection, "Read");
}

}  // namespace

DesktopColorScheme::DesktopColorScheme() {
    scope_.spawn(follow());
}

DesktopColorScheme::~DesktopColorScheme() {
    if (subscription_ != 0) {
        g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
    }
}

core::Task<> DesktopColorScheme::follow() {
    // Without a session bus or a portal there is no desktop preference, which reads as light;
    // that is an ordinary setting of the machine, not a failure worth a log line.
    try {
        connection_ = co_await sessionBus();
    } catch (const core::GioError&) {
        co_return;
    }
    // Listening before reading, so a change between the two is not lost. The sender filter
    // resolves to the portal's current owner: nobody else on the bus can change our theme.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_.get(), kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
        kAppearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE, &DesktopColorScheme::settingChanged, this,
        nullptr);
    VariantPtr answer;
    try {
        answer = co_await readColorScheme(connection_.get());
    } catch (const core::GioError&) {
        co_return;
    }
    VariantPtr value(g_variant_get_child_value(answer.get(), 0));
    prefersDark_.set(meansPreferDark(value.get()));
}

void DesktopColorScheme::settingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar*, GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
        return;
    }
    const gchar* settingsNamespace = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&s@v)", &settingsNamespace, &key, &value);
    VariantPtr owned(value);
    if (std::strcmp(settingsNamespace, kAppearanceNamespace) == 0 &&
        std::strcmp(key, kColorSchemeKey) == 0) {
        static_cast<DesktopColorScheme*>(self)->prefersDark_.set(meansPreferDark(value));
    }
}

}  // namespace vorn::theme
