// The app library's entry point: logging and the host's messenger first, then the stored theme
// and language applied to the window. Until the app's screens exist it shows the product name.
#include <gtk/gtk.h>

#include <memory>

#include "app/core/task_scope.h"
#include "app/platform/app_messenger.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/utils/log_hooks.h"
#include "embedder/app_entry_point.h"

void vorn_app_main(gchar** /*entrypoint_arguments*/, GtkContainer* view, VornMessenger* messenger) {
    vorn::installAppLogging();
    vorn::platform::setAppMessenger(*messenger);

    auto& themes = vorn::theme::ThemeController::instance();
    // Lives as long as the window: the applier follows every later change of theme or language.
    static std::unique_ptr<vorn::theme::ThemeApplier> applier;
    applier = std::make_unique<vorn::theme::ThemeApplier>(themes, GTK_WIDGET(view));
    vorn::core::spawn(themes.loadTheme());

    GtkWidget* title = gtk_label_new("Vorn-VPN");
    gtk_widget_set_vexpand(title, TRUE);
    gtk_container_add(view, title);
    gtk_widget_show(title);
}
