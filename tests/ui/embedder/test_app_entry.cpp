// A stand-in app library for the view test: it shows a label, tells the host its entry-point
// arguments over the channel "test/app", and shows the host's answer in the label.
#include <gtk/gtk.h>

#include "embedder/app_entry_point.h"
#include "embedder/method_channel.h"

void vorn_app_main(gchar** entrypoint_arguments, GtkContainer* view, VornMessenger* messenger) {
    GtkWidget* label = gtk_label_new("waiting for the host");
    gtk_container_add(view, label);
    gtk_widget_show(label);

    embedder::EncodableList arguments;
    for (gchar** argument = entrypoint_arguments; *argument != nullptr; ++argument) {
        arguments.emplace_back(std::string(*argument));
    }
    embedder::MethodChannel channel(*messenger, "test/app",
                                    std::make_shared<embedder::StandardMethodCodec>());
    channel.InvokeMethod("hello", arguments, [label](embedder::MethodResponse response) {
        if (const auto* success = std::get_if<embedder::MethodSuccess>(&response)) {
            if (const auto* text = success->result.get_if<std::string>()) {
                gtk_label_set_text(GTK_LABEL(label), text->c_str());
            }
        }
    });
}
