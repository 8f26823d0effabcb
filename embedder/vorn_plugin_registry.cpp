/*
 * Implements the registrar object through which a plug-in reaches its messenger and view, and the
 * interface that finds a registrar by plug-in name. A registrar owns copies of the name and the
 * messenger handle but only watches the view, so the view may go away first. The lookup is left to
 * the class that implements the interface.
 */
#include "embedder/vorn_plugin_registry.h"

#include "embedder/messenger.h"

struct _VornPluginRegistrar {
    GObject parent_instance;
    gchar* plugin_name;
    embedder::Messenger* messenger;
    // A weak pointer that GObject resets to null when the view is destroyed; it is also null when
    // no view was given.
    GtkWidget* view;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(VornPluginRegistrar, vorn_plugin_registrar, G_TYPE_OBJECT)
G_DEFINE_INTERFACE(VornPluginRegistry, vorn_plugin_registry, G_TYPE_OBJECT)
#pragma GCC diagnostic pop

static void vorn_plugin_registrar_dispose(GObject* object) {
    VornPluginRegistrar* self = VORN_PLUGIN_REGISTRAR(object);
    if (self->view != nullptr) {
        // GObject holds the address of this field. Without the removal it would write null into
        // freed memory if the view outlived the registrar. Clearing the field afterwards makes a
        // repeated dispose skip this block.
        g_object_remove_weak_pointer(G_OBJECT(self->view),
                                     reinterpret_cast<gpointer*>(&self->view));
        self->view = nullptr;
    }
    G_OBJECT_CLASS(vorn_plugin_registrar_parent_class)->dispose(object);
}

static void vorn_plugin_registrar_finalize(GObject* object) {
    VornPluginRegistrar* self = VORN_PLUGIN_REGISTRAR(object);
    g_free(self->plugin_name);
    delete self->messenger;
    G_OBJECT_CLASS(vorn_plugin_registrar_parent_class)->finalize(object);
}

static void vorn_plugin_registrar_class_init(VornPluginRegistrarClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = vorn_plugin_registrar_dispose;
    G_OBJECT_CLASS(klass)->finalize = vorn_plugin_registrar_finalize;
}

// Nothing to do: GObject zero-fills new instances, and vorn_plugin_registrar_new sets the fields.
static void vorn_plugin_registrar_init(VornPluginRegistrar*) {}

VornPluginRegistrar* vorn_plugin_registrar_new(const gchar* plugin_name, VornMessenger* messenger,
                                               GtkWidget* view) {
    g_return_val_if_fail(plugin_name != nullptr, nullptr);
    g_return_val_if_fail(messenger != nullptr, nullptr);
    auto* self = VORN_PLUGIN_REGISTRAR(g_object_new(vorn_plugin_registrar_get_type(), nullptr));
    self->plugin_name = g_strdup(plugin_name);
    // A separate copy, deleted in finalize, so the registrar does not depend on how long the
    // caller's handle lives.
    self->messenger = new embedder::Messenger(*messenger);
    if (view != nullptr) {
        self->view = view;
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&self->view));
    }
    return self;
}

const gchar* vorn_plugin_registrar_get_plugin_name(VornPluginRegistrar* registrar) {
    g_return_val_if_fail(VORN_IS_PLUGIN_REGISTRAR(registrar), nullptr);
    return registrar->plugin_name;
}

// The result is borrowed and is deleted with the registrar; copy the handle to use it for longer.
VornMessenger* vorn_plugin_registrar_get_messenger(VornPluginRegistrar* registrar) {
    g_return_val_if_fail(VORN_IS_PLUGIN_REGISTRAR(registrar), nullptr);
    return registrar->messenger;
}

// Returns a borrowed pointer that may be null. A caller that keeps it needs its own reference or
// weak reference.
GtkWidget* vorn_plugin_registrar_get_view(VornPluginRegistrar* registrar) {
    g_return_val_if_fail(VORN_IS_PLUGIN_REGISTRAR(registrar), nullptr);
    return registrar->view;
}

// Installs no default lookup, so each implementing class must fill in get_registrar_for_plugin.
static void vorn_plugin_registry_default_init(VornPluginRegistryInterface*) {}

VornPluginRegistrar* vorn_plugin_registry_get_registrar_for_plugin(VornPluginRegistry* registry,
                                                                   const gchar* name) {
    g_return_val_if_fail(VORN_IS_PLUGIN_REGISTRY(registry), nullptr);
    g_return_val_if_fail(name != nullptr, nullptr);
    return VORN_PLUGIN_REGISTRY_GET_IFACE(registry)->get_registrar_for_plugin(registry, name);
}
