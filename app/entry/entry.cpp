// The app library's entry point. Everything runs inside the guarded zone: failures nobody
// awaits are logged there and never end the app. The order: the host's messenger, the toolkit,
// file logging, every error hook, the state objects, then the shell in the host's view, which
// starts the app's start-up (StartupSequence: theme, session, engine, notifications and the rest).
#include <gtk/gtk.h>
#include <gtkmm/container.h>

#include <exception>
#include <memory>

#include "app/core/guarded_zone.h"
#include "app/core/task_scope.h"
#include "app/entry/desktop_integration.h"
#include "app/platform/app_messenger.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/error_hooks.h"
#include "app/ui/kit/frame_scheduler.h"
#include "app/ui/kit/handy.h"
#include "app/ui/startup/app_shell.h"
#include "app/utils/console_print.h"
#include "app/utils/file_logger.h"
#include "app/utils/log_hooks.h"
#include "app/utils/log_lines.h"
#include "embedder/app_entry_point.h"

namespace {

vorn::core::Task<void> initFileLogger() {
    std::exception_ptr failure;
    try {
        co_await vorn::FileLogger::init();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The log's own hooks are not installed yet: the plain console print is what is left.
        vorn::plainConsolePrint("FileLogger.init failed: " +
                                vorn::describeFailure(failure, vorn::core::currentStackTrace()));
    }
}

}  // namespace

void vorn_app_main(gchar** entrypoint_arguments, GtkContainer* view, VornMessenger* messenger) {
    try {
        vorn::platform::setAppMessenger(*messenger);
        // The desktop has no system bars to style: the host's window is the whole app.
        vorn::ui::kit::initializeToolkit();
        vorn::core::spawn(initFileLogger());

        vorn::installAppLogging();
        vorn::ui::kit::installToolkitErrorHooks();

        // The state objects, the theme applier and the shell live for the whole run and are
        // never torn down: they are deliberately not destroyed at exit, when the window and
        // GTK are already gone.
        static vorn::ui::AppState* state = vorn::ui::AppState::create().release();

        Gtk::Container* window = Glib::wrap(view);
        auto& themes = vorn::theme::ThemeController::instance();
        static auto* applier = new vorn::theme::ThemeApplier(themes, GTK_WIDGET(view));
        static_cast<void>(applier);
        vorn::ui::kit::useFrameClockOf(*window);

        auto* shell = Gtk::manage(new vorn::ui::AppShell(*state));
        shell->set_vexpand(true);
        shell->set_hexpand(true);
        window->add(*shell);
        shell->show();

        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
        if (GTK_IS_WINDOW(toplevel)) {
            static auto* desktop =
                new vorn::ui::DesktopIntegration(*Glib::wrap(GTK_WINDOW(toplevel)), *shell, *state,
                                                 vorn::ui::startsHidden(entrypoint_arguments));
            static_cast<void>(desktop);
        }
    } catch (...) {
        vorn::core::reportZoneError(std::current_exception());
    }
}
