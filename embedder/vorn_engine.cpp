/*
 * Implements the engine object, which loads the app library as a module, looks up its entry point
 * and calls it with the view and the messenger. The messenger exists from instance creation until
 * finalize, while the project reference is taken in vorn_engine_new and dropped in dispose. Once
 * the entry point has been called, further runs just report success.
 */
#include "embedder/vorn_engine.h"

#include <gmodule.h>

#include "embedder/messenger.h"

struct _VornEngine {
    GObject parent_instance;
    VornProject* project;
    embedder::Messenger* messenger;
    gboolean has_run;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(VornEngine, vorn_engine, G_TYPE_OBJECT)
#pragma GCC diagnostic pop

static void vorn_engine_dispose(GObject* object) {
    VornEngine* self = VORN_ENGINE(object);
    g_clear_object(&self->project);
    G_OBJECT_CLASS(vorn_engine_parent_class)->dispose(object);
}

// The messenger is deleted here and not in dispose, which can run more than once and leaves an
// object that others may still hold and query.
static void vorn_engine_finalize(GObject* object) {
    delete VORN_ENGINE(object)->messenger;
    G_OBJECT_CLASS(vorn_engine_parent_class)->finalize(object);
}

static void vorn_engine_class_init(VornEngineClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = vorn_engine_dispose;
    G_OBJECT_CLASS(klass)->finalize = vorn_engine_finalize;
}

static void vorn_engine_init(VornEngine* self) {
    self->messenger = new embedder::Messenger();
}

VornEngine* vorn_engine_new(VornProject* project) {
    g_return_val_if_fail(VORN_IS_PROJECT(project), nullptr);
    VornEngine* engine = VORN_ENGINE(g_object_new(vorn_engine_get_type(), nullptr));
    engine->project = VORN_PROJECT(g_object_ref(project));
    return engine;
}

VornMessenger* vorn_engine_get_messenger(VornEngine* engine) {
    g_return_val_if_fail(VORN_IS_ENGINE(engine), nullptr);
    return engine->messenger;
}

gboolean vorn_engine_run(VornEngine* engine, GtkContainer* view, GError** error) {
    g_return_val_if_fail(VORN_IS_ENGINE(engine), FALSE);
    g_return_val_if_fail(GTK_IS_CONTAINER(view), FALSE);
    if (engine->has_run) {
        return TRUE;
    }
    const gchar* path = vorn_project_get_app_library_path(engine->project);
    GModule* module = g_module_open(path, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY));
    if (module == nullptr) {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "cannot load %s: %s", path,
                    g_module_error());
        return FALSE;
    }
    gpointer symbol = nullptr;
    // A symbol that resolves to a null address counts as missing too, because it is about to be
    // called.
    if (!g_module_symbol(module, VORN_APP_ENTRY_POINT_SYMBOL, &symbol) || symbol == nullptr) {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "%s has no entry point %s", path,
                    VORN_APP_ENTRY_POINT_SYMBOL);
        // Balances the open. As has_run is still FALSE after either failure, a later call can try
        // again.
        g_module_close(module);
        return FALSE;
    }
    // The app keeps objects, callbacks and static state for the rest of the process.
    g_module_make_resident(module);
    // Set before the entry point is called, so a nested call made by the app returns at once
    // instead of starting it again.
    engine->has_run = TRUE;
    auto entry = reinterpret_cast<VornAppEntryPoint>(symbol);
    entry(vorn_project_get_entrypoint_arguments(engine->project), view, engine->messenger);
    return TRUE;
}
