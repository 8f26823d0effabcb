/*
 * Implements a GNetworkMonitor whose availability is a plain flag, so tests can decide what the
 * network looks like without touching the real one. Reads of the interface's properties are
 * answered from that flag, and the setter changes it and emits network-changed in the same call.
 * Handlers therefore run before the setter returns, and no main loop is needed.
 */
#include "tests/platform/fake_network_monitor.h"

// GObject's type macros expand to C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

// The parent has to be the first member, because GObject treats a pointer to the instance as a
// pointer to its parent.
struct VornFakeNetworkMonitor {
    GObject parent;
    gboolean available;
};

struct VornFakeNetworkMonitorClass {
    GObjectClass parent;
};

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_NETWORK_AVAILABLE, PROP_NETWORK_METERED, PROP_CONNECTIVITY };

void vorn_fake_network_monitor_iface_init(GNetworkMonitorInterface*) {}

// Only satisfies the interface: newFakeNetworkMonitor uses g_object_new, which does not call it.
gboolean initialize(GInitable*, GCancellable*, GError**) {
    return TRUE;
}
void vorn_fake_network_monitor_initable_init(GInitableIface* iface) {
    iface->init = initialize;
}

// GNetworkMonitor requires GInitable.
G_DEFINE_TYPE_WITH_CODE(VornFakeNetworkMonitor, vorn_fake_network_monitor, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_INITABLE,
                                              vorn_fake_network_monitor_initable_init)
                            G_IMPLEMENT_INTERFACE(G_TYPE_NETWORK_MONITOR,
                                                  vorn_fake_network_monitor_iface_init))

void vorn_fake_network_monitor_init(VornFakeNetworkMonitor* self) {
    self->available = TRUE;
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    auto* self = reinterpret_cast<VornFakeNetworkMonitor*>(object);
    switch (id) {
        case PROP_NETWORK_AVAILABLE:
            g_value_set_boolean(value, self->available);
            break;
        case PROP_NETWORK_METERED:
            g_value_set_boolean(value, FALSE);
            break;
        case PROP_CONNECTIVITY:
            // Derived from the same flag, so connectivity and availability cannot contradict each
            // other.
            g_value_set_enum(value, self->available ? G_NETWORK_CONNECTIVITY_FULL
                                                    : G_NETWORK_CONNECTIVITY_LOCAL);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void vorn_fake_network_monitor_class_init(VornFakeNetworkMonitorClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->get_property = getProperty;
    // These properties are declared by the interface; overriding ties each to an id that
    // getProperty switches on.
    g_object_class_override_property(objectClass, PROP_NETWORK_AVAILABLE, "network-available");
    g_object_class_override_property(objectClass, PROP_NETWORK_METERED, "network-metered");
    g_object_class_override_property(objectClass, PROP_CONNECTIVITY, "connectivity");
}

}  // namespace

namespace vorn::platform::testing {

GNetworkMonitor* newFakeNetworkMonitor() {
    return G_NETWORK_MONITOR(g_object_new(vorn_fake_network_monitor_get_type(), nullptr));
}

// The flag is stored before the signal, so a handler that reads the property sees the new value.
// The signal is emitted even when the value stays the same, which lets tests check that repeats
// are ignored.
void setFakeNetworkAvailable(GNetworkMonitor* monitor, bool available) {
    reinterpret_cast<VornFakeNetworkMonitor*>(monitor)->available = available;
    g_signal_emit_by_name(monitor, "network-changed", static_cast<gboolean>(available));
}

}  // namespace vorn::platform::testing
