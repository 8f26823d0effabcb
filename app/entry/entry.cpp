// The app library's entry point. Until the app's screens exist it shows the product name.
#include <gtk/gtk.h>

#include "embedder/app_entry_point.h"

void vorn_app_main(gchar** /*entrypoint_arguments*/, GtkContainer* view,
                   VornMessenger* /*messenger*/) {
    GtkWidget* title = gtk_label_new("Vorn-VPN");
    gtk_widget_set_vexpand(title, TRUE);
    gtk_container_add(view, title);
    gtk_widget_show(title);
}
