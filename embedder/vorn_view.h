// The view: a GTK container that the app builds its widget tree into. It owns the engine, runs
// the app's entry point once the code that created it has returned to the main loop (so the host
// has registered its plug-ins and channels by then), and serves as the plug-in registry.
#pragma once

#include <gtk/gtk.h>

#include "embedder/vorn_engine.h"
#include "embedder/vorn_plugin_registry.h"
#include "embedder/vorn_project.h"

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(VornView, vorn_view, VORN, VIEW, GtkBox)

VornView* vorn_view_new(VornProject* project);
void vorn_view_set_background_color(VornView* view, const GdkRGBA* color);
VornEngine* vorn_view_get_engine(VornView* view);

G_END_DECLS
