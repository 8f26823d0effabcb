/*
 * A vertical box that paints its own background and starts the engine from an idle callback.
 * vorn_view_new creates the engine and queues the start; the callback runs the engine with the box
 * as its container, or shows the error text there instead. The view also hands out plug-in
 * registrars tied to the engine's messenger. Dispose cancels a start that is still pending and
 * releases the engine.
 */
#include "embedder/vorn_view.h"

struct _VornView {
    GtkBox parent_instance;
    // Owned; set by vorn_view_new once the object exists, NULL again after dispose.
    VornEngine* engine;
    GdkRGBA background;
    // Id of the queued start, 0 when none is pending.
    guint start_source;
};

static void vorn_view_registry_init(VornPluginRegistryInterface* iface);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE_WITH_CODE(VornView, vorn_view, GTK_TYPE_BOX,
                        G_IMPLEMENT_INTERFACE(vorn_plugin_registry_get_type(),
                                              vorn_view_registry_init))
#pragma GCC diagnostic pop

static VornPluginRegistrar* vorn_view_get_registrar_for_plugin(VornPluginRegistry* registry,
                                                               const gchar* name) {
    VornView* self = VORN_VIEW(registry);
    // Each call makes a new registrar; nothing is kept per name.
    return vorn_plugin_registrar_new(name, vorn_engine_get_messenger(self->engine),
                                     GTK_WIDGET(self));
}

static void vorn_view_registry_init(VornPluginRegistryInterface* iface) {
    iface->get_registrar_for_plugin = vorn_view_get_registrar_for_plugin;
}

static gboolean vorn_view_draw(GtkWidget* widget, cairo_t* cr) {
    const GdkRGBA& color = VORN_VIEW(widget)->background;
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    // Painted before the parent class draws, so the children appear on top of the colour.
    cairo_paint(cr);
    return GTK_WIDGET_CLASS(vorn_view_parent_class)->draw(widget, cr);
}

static gboolean vorn_view_start_app(gpointer data) {
    VornView* self = VORN_VIEW(data);
    // Returning G_SOURCE_REMOVE destroys this source, so its id is forgotten here; otherwise
    // dispose would try to remove a source that is gone.
    self->start_source = 0;
    g_autoptr(GError) error = nullptr;
    if (!vorn_engine_run(self->engine, GTK_CONTAINER(self), &error)) {
        g_warning("The app could not be started: %s", error->message);
        GtkWidget* label = gtk_label_new(error->message);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        // Packing directly does not go through vorn_view_add, so the view stays focusable beside
        // the label.
        gtk_box_pack_start(GTK_BOX(self), label, TRUE, TRUE, 0);
        gtk_widget_show(label);
    }
    return G_SOURCE_REMOVE;
}

static void vorn_view_dispose(GObject* object) {
    VornView* self = VORN_VIEW(object);
    // The callback gets the view without a reference, so it must not outlive it. Dispose can run
    // more than once, hence the zeroed id and the cleared pointer.
    if (self->start_source != 0) {
        g_source_remove(self->start_source);
        self->start_source = 0;
    }
    g_clear_object(&self->engine);
    G_OBJECT_CLASS(vorn_view_parent_class)->dispose(object);
}

// The view holds the keyboard focus only until the app has put its widgets in; from then on the
// focus belongs to the app's controls. A focusable box would keep it: Tab would land on the box
// itself and never move on into the controls inside. Content that is not shown yet takes the
// focus with the first Tab.
static void vorn_view_add(GtkContainer* container, GtkWidget* child) {
    GTK_CONTAINER_CLASS(vorn_view_parent_class)->add(container, child);
    GtkWidget* widget = GTK_WIDGET(container);
    // The first child cleared this flag, so later children leave the focus alone.
    if (!gtk_widget_get_can_focus(widget)) {
        return;
    }
    const bool had_focus = gtk_widget_is_focus(widget);
    gtk_widget_set_can_focus(widget, FALSE);
    // A FALSE result means nothing inside could take the focus; the window's focus is then cleared
    // rather than left on the box.
    if (had_focus && !gtk_widget_child_focus(widget, GTK_DIR_TAB_FORWARD)) {
        gtk_window_set_focus(GTK_WINDOW(gtk_widget_get_toplevel(widget)), nullptr);
    }
}

static void vorn_view_class_init(VornViewClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = vorn_view_dispose;
    GTK_WIDGET_CLASS(klass)->draw = vorn_view_draw;
    GTK_CONTAINER_CLASS(klass)->add = vorn_view_add;
}

static void vorn_view_init(VornView* self) {
    self->background = GdkRGBA{1.0, 1.0, 1.0, 1.0};
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
    // Lets the host give the view the focus while it is still empty.
    gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
}

VornView* vorn_view_new(VornProject* project) {
    g_return_val_if_fail(VORN_IS_PROJECT(project), nullptr);
    VornView* view = VORN_VIEW(g_object_new(vorn_view_get_type(), nullptr));
    view->engine = vorn_engine_new(project);
    view->start_source = g_idle_add(vorn_view_start_app, view);
    return view;
}

void vorn_view_set_background_color(VornView* view, const GdkRGBA* color) {
    g_return_if_fail(VORN_IS_VIEW(view));
    g_return_if_fail(color != nullptr);
    view->background = *color;
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

VornEngine* vorn_view_get_engine(VornView* view) {
    g_return_val_if_fail(VORN_IS_VIEW(view), nullptr);
    return view->engine;
}
