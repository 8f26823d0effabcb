/*
 * Follows one name on the session bus and turns what its owner reports into two observable flags.
 * While the name is owned, the connection and a signal subscription are held together; the owner's
 * appearance and each later signal start an asynchronous property read, whose outcome ends in
 * settle. Losing the name drops both and settles on false without a call. The callbacks carry a
 * bare pointer to the object, so the destructor has to cut them off.
 */
#include "app/platform/status_notifier_hosts.h"

namespace vorn::platform {
namespace {

constexpr char kWatcherInterface[] = "org.kde.StatusNotifierWatcher";
constexpr char kHostRegisteredProperty[] = "IsStatusNotifierHostRegistered";
constexpr int kAnswerLimitMs = 3000;

}  // namespace

StatusNotifierHosts::StatusNotifierHosts() : cancellable_(g_cancellable_new()) {
    // GIO calls one of the two handlers even when the name has no owner or the bus cannot be
    // reached, so answered_ turns true in those cases as well.
    watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                              &StatusNotifierHosts::onAppeared, &StatusNotifierHosts::onVanished,
                              this, nullptr);
}

StatusNotifierHosts::~StatusNotifierHosts() {
    // A pending call still runs its callback after this, but with G_IO_ERROR_CANCELLED, and
    // onAnswer then returns without touching the pointer to this object.
    g_cancellable_cancel(cancellable_.get());
    unsubscribe();
    g_bus_unwatch_name(watch_);
}

void StatusNotifierHosts::onAppeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                                     gpointer data) {
    auto* self = static_cast<StatusNotifierHosts*>(data);
    // signals_ holds a single id, so an earlier subscription has to go before the new one
    // overwrites it.
    self->unsubscribe();
    self->bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    // Any signal of the watcher may change the answer: a host registered or left, or the
    // property changed. Asking again is cheaper than reading each signal's own form.
    self->signals_ = g_dbus_connection_signal_subscribe(
        bus, owner, nullptr, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &StatusNotifierHosts::onSignal, self, nullptr);
    // Asked after subscribing: a change that comes while this question is under way raises a
    // signal and so another question.
    self->ask();
}

void StatusNotifierHosts::onVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierHosts*>(data);
    self->unsubscribe();
    self->settle(false);
}

void StatusNotifierHosts::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant*, gpointer data) {
    static_cast<StatusNotifierHosts*>(data)->ask();
}

void StatusNotifierHosts::ask() {
    if (!bus_) {
        return;
    }
    g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath,
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherInterface, kHostRegisteredProperty),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kAnswerLimitMs,
                           cancellable_.get(), &StatusNotifierHosts::onAnswer, this);
}

void StatusNotifierHosts::onAnswer(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &failure);
    if (failure != nullptr) {
        const bool cancelled = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(failure);
        if (!cancelled) {
            // A watcher that cannot say has no host we could rely on.
            static_cast<StatusNotifierHosts*>(data)->settle(false);
        }
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The type check comes first because g_variant_get_boolean accepts only a boolean; a value of
    // another type counts as false.
    const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                            g_variant_get_boolean(value) != FALSE;
    g_variant_unref(value);
    g_variant_unref(reply);
    static_cast<StatusNotifierHosts*>(data)->settle(registered);
}

void StatusNotifierHosts::unsubscribe() {
    if (signals_ != 0 && bus_) {
        g_dbus_connection_signal_unsubscribe(bus_.get(), signals_);
    }
    // The id is valid only on the connection that issued it, so bus_ is let go last. A repeated
    // call finds both empty and does nothing.
    signals_ = 0;
    bus_.reset();
}

void StatusNotifierHosts::settle(bool present) {
    // Set before answered_, so whoever reacts to answered_ already finds the matching value here.
    present_.set(present);
    answered_.set(true);
}

}  // namespace vorn::platform
