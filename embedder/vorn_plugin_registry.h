// Plug-in registration: a registry (the view) hands out one registrar per plug-in name; the
// registrar gives the plug-in the messenger for its channels and the view it serves.
#pragma once

#include <gtk/gtk.h>

#include "embedder/app_entry_point.h"

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(VornPluginRegistrar, vorn_plugin_registrar, VORN, PLUGIN_REGISTRAR, GObject)

// Copies the messenger handle; watches `view` weakly (it may be NULL).
VornPluginRegistrar* vorn_plugin_registrar_new(const gchar* plugin_name, VornMessenger* messenger,
                                               GtkWidget* view);
const gchar* vorn_plugin_registrar_get_plugin_name(VornPluginRegistrar* registrar);
VornMessenger* vorn_plugin_registrar_get_messenger(VornPluginRegistrar* registrar);
// NULL once the view is gone.
GtkWidget* vorn_plugin_registrar_get_view(VornPluginRegistrar* registrar);

G_DECLARE_INTERFACE(VornPluginRegistry, vorn_plugin_registry, VORN, PLUGIN_REGISTRY, GObject)

struct _VornPluginRegistryInterface {
    GTypeInterface g_iface;
    VornPluginRegistrar* (*get_registrar_for_plugin)(VornPluginRegistry* registry,
                                                     const gchar* name);
};

// Transfer full: drop the reference once the plug-in is registered.
VornPluginRegistrar* vorn_plugin_registry_get_registrar_for_plugin(VornPluginRegistry* registry,
                                                                   const gchar* name);

G_END_DECLS
