// The engine behind a view: owns the messenger and runs the app library's entry point.
#pragma once

#include <gtk/gtk.h>

#include "embedder/app_entry_point.h"
#include "embedder/vorn_project.h"

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(VornEngine, vorn_engine, VORN, ENGINE, GObject)

VornEngine* vorn_engine_new(VornProject* project);

// Owned by the engine; copy the handle to keep the transport beyond the engine's life.
VornMessenger* vorn_engine_get_messenger(VornEngine* engine);

// Loads the project's app library (it stays loaded for the life of the process) and calls its
// entry point with the project's arguments, `view` and the messenger. Runs the app at most once.
gboolean vorn_engine_run(VornEngine* engine, GtkContainer* view, GError** error);

G_END_DECLS
