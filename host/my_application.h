// The GTK application: one window per session bus (the application is unique: a second launch
// presents the first window and exits), the embedded app library in it, the two plug-ins and the
// engine channel.
#pragma once

#include <gtk/gtk.h>

#include "embedder/vorn_plugin_registry.h"

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

MyApplication* my_application_new();

// The secure key store plug-in, then the URL opener plug-in.
void register_plugins(VornPluginRegistry* registry);
