// The engine project: where the app library lives and the arguments of its entry point.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(VornProject, vorn_project, VORN, PROJECT, GObject)

// Default layout: the app library is lib/libapp.so beside the running executable.
VornProject* vorn_project_new(void);

// Copies the NULL-terminated vector (NULL clears it).
void vorn_project_set_entrypoint_arguments(VornProject* project, gchar** arguments);
// Never NULL; owned by the project.
gchar** vorn_project_get_entrypoint_arguments(VornProject* project);

void vorn_project_set_app_library_path(VornProject* project, const gchar* path);
const gchar* vorn_project_get_app_library_path(VornProject* project);

G_END_DECLS
