/*
 * Holds two engine settings, a library path and an argument vector, as copies owned by the object.
 * Construction fills in defaults, each setter frees the old value and stores a copy of the new
 * one, and finalize frees what is left. The getters lend the stored pointers, which stay valid
 * only until the matching setter runs or the project is finalized.
 */
#include "embedder/vorn_project.h"

struct _VornProject {
    GObject parent_instance;
    gchar** entrypoint_arguments;
    gchar* app_library_path;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(VornProject, vorn_project, G_TYPE_OBJECT)
#pragma GCC diagnostic pop

namespace {

// The caller frees the result. An executable at /opt/demo/runner gives /opt/demo/lib/libapp.so; if
// the link cannot be read, the path is relative to the working directory.
gchar* DefaultAppLibraryPath() {
    g_autofree gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
    if (executable == nullptr) {
        return g_strdup("lib/libapp.so");
    }
    g_autofree gchar* directory = g_path_get_dirname(executable);
    return g_build_filename(directory, "lib", "libapp.so", nullptr);
}

}  // namespace

static void vorn_project_finalize(GObject* object) {
    VornProject* self = VORN_PROJECT(object);
    g_strfreev(self->entrypoint_arguments);
    g_free(self->app_library_path);
    G_OBJECT_CLASS(vorn_project_parent_class)->finalize(object);
}

static void vorn_project_class_init(VornProjectClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = vorn_project_finalize;
}

static void vorn_project_init(VornProject* self) {
    // One zeroed slot is an empty vector: just the terminator, so readers can loop without a NULL
    // check.
    self->entrypoint_arguments = g_new0(gchar*, 1);
    self->app_library_path = DefaultAppLibraryPath();
}

VornProject* vorn_project_new(void) {
    return VORN_PROJECT(g_object_new(vorn_project_get_type(), nullptr));
}

void vorn_project_set_entrypoint_arguments(VornProject* project, gchar** arguments) {
    g_return_if_fail(VORN_IS_PROJECT(project));
    g_strfreev(project->entrypoint_arguments);
    project->entrypoint_arguments = arguments != nullptr ? g_strdupv(arguments) : g_new0(gchar*, 1);
}

gchar** vorn_project_get_entrypoint_arguments(VornProject* project) {
    g_return_val_if_fail(VORN_IS_PROJECT(project), nullptr);
    return project->entrypoint_arguments;
}

void vorn_project_set_app_library_path(VornProject* project, const gchar* path) {
    g_return_if_fail(VORN_IS_PROJECT(project));
    // Checked before the free, so a refused NULL leaves the earlier path in place.
    g_return_if_fail(path != nullptr);
    g_free(project->app_library_path);
    project->app_library_path = g_strdup(path);
}

const gchar* vorn_project_get_app_library_path(VornProject* project) {
    g_return_val_if_fail(VORN_IS_PROJECT(project), nullptr);
    return project->app_library_path;
}
