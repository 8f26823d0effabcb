#include "host/my_application.h"

#include <gdk/gdkx.h>

#include "embedder/plugin_channels.h"
#include "embedder/plugins/secure_storage_plugin.h"
#include "embedder/plugins/url_opener_plugin.h"
#include "embedder/vorn_view.h"
#include "host/v2ray_channel_linux.h"

namespace {

constexpr char kApplicationId[] = "com.quendril.vornvpn";
constexpr char kWindowTitle[] = "vorn_vpn";

// A header bar looks right under GNOME Shell only; other window managers draw their own title
// bar, and on Wayland (no X11 screen) the header bar is the title bar.
bool UseHeaderBar(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_window_get_screen(window);
    if (screen != nullptr && GDK_IS_X11_SCREEN(screen)) {
        const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
        // g_strcmp0 accepts a NULL name, which simply does not match.
        return g_strcmp0(wm_name, "GNOME Shell") == 0;
    }
#endif
    return true;
}

}  // namespace

struct _MyApplication {
    GtkApplication parent_instance;
    gchar** entrypoint_arguments;
    // --hidden (the desktop's autostart): the first window is made but not shown; the app shows
    // it minimised where no status icon can be seen.
    gboolean start_hidden;
};

namespace {

constexpr char kStartHiddenArgument[] = "--hidden";

gboolean AsksForHiddenStart(gchar** arguments) {
    return g_strv_contains(arguments, kStartHiddenArgument);
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)
#pragma GCC diagnostic pop

void register_plugins(VornPluginRegistry* registry) {
    VornPluginRegistrar* secure_storage = vorn_plugin_registry_get_registrar_for_plugin(
        registry, embedder::plugins::kSecureStoragePluginName);
    vorn_secure_storage_plugin_register_with_registrar(secure_storage);
    g_object_unref(secure_storage);

    VornPluginRegistrar* url_opener = vorn_plugin_registry_get_registrar_for_plugin(
        registry, embedder::plugins::kUrlOpenerPluginName);
    vorn_url_opener_plugin_register_with_registrar(url_opener);
    g_object_unref(url_opener);
}

static void my_application_activate(GApplication* application) {
    MyApplication* self = MY_APPLICATION(application);
    // One machine has one set of routes, and one window owns them: a second launch only brings
    // this window forward.
    if (GList* windows = gtk_application_get_windows(GTK_APPLICATION(application))) {
        gtk_window_present(GTK_WINDOW(windows->data));
        return;
    }
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

    if (UseHeaderBar(window)) {
        GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
        gtk_widget_show(GTK_WIDGET(header_bar));
        gtk_header_bar_set_title(header_bar, kWindowTitle);
        gtk_header_bar_set_show_close_button(header_bar, TRUE);
        gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
    } else {
        gtk_window_set_title(window, kWindowTitle);
    }
    gtk_window_set_default_size(window, 1280, 720);

    VornProject* project = vorn_project_new();
    vorn_project_set_entrypoint_arguments(project, self->entrypoint_arguments);

    VornView* view = vorn_view_new(project);
    GdkRGBA background;
    gdk_rgba_parse(&background, "#FFFFFF");
    vorn_view_set_background_color(view, &background);
    gtk_widget_show(GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (self->start_hidden) {
        gtk_widget_show_all(GTK_WIDGET(view));
    } else {
        gtk_widget_show_all(GTK_WIDGET(window));
    }

    register_plugins(VORN_PLUGIN_REGISTRY(view));
    register_v2ray_channel_linux(vorn_engine_get_messenger(vorn_view_get_engine(view)));

    gtk_widget_grab_focus(GTK_WIDGET(view));
    g_object_unref(project);
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
    MyApplication* self = MY_APPLICATION(application);
    // A program started with an empty argument vector has no program name to skip.
    gchar** without_program = (*arguments)[0] != nullptr ? *arguments + 1 : *arguments;
    g_strfreev(self->entrypoint_arguments);
    self->entrypoint_arguments = g_strdupv(without_program);

    g_autoptr(GError) error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        g_warning("Failed to register: %s", error->message);
        *exit_status = 1;
        return TRUE;
    }

    self->start_hidden = AsksForHiddenStart(self->entrypoint_arguments);
    // An autostart while the program already runs leaves its window as it is.
    if (self->start_hidden && g_application_get_is_remote(application)) {
        *exit_status = 0;
        return TRUE;
    }
    // In a second launch this activates the first instance, which presents its window, and
    // this process ends.
    g_application_activate(application);
    *exit_status = 0;
    return TRUE;
}

static void my_application_startup(GApplication* application) {
    // Chaining up is required: GtkApplication initializes GTK in its own startup.
    G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
    G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
    MyApplication* self = MY_APPLICATION(object);
    // Leaves NULL behind, so a repeated dispose does not free the vector twice.
    g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
    G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->activate = my_application_activate;
    G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
    G_APPLICATION_CLASS(klass)->startup = my_application_startup;
    G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
    G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

// GObject zeroes instance memory, so the argument vector already starts as NULL.
static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
    g_set_prgname(kApplicationId);
    // The app sets LANGUAGE (its language choice) while GLib's threads run and read the
    // environment. A variable that exists is replaced in place; adding one can move the whole
    // environment under a reading thread. Empty, it means what unset means (the app's side of
    // this: reserveLanguageVariable in app/theme/gtk_locale.h).
    g_setenv("LANGUAGE", "", FALSE);
    return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", kApplicationId,
                                       "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
}
