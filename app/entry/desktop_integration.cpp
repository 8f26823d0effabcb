/*
 * Ties the status icon, the window's behaviour, the desktop notices and the connect at login to
 * one GTK window. Notices raised from the VPN state pass through post() to the desktop's
 * notifications. The icon's quit action and the keyboard shortcut both end in quit(), which puts
 * the teardown off to a later turn of the loop.
 */
#include "app/entry/desktop_integration.h"

#include <gtk/gtk.h>
#include <gtkmm/applicationwindow.h>

#include <cstring>
#include <exception>

#include "app/core/guarded_zone.h"
#include "app/platform/autostart_entry.h"
#include "app/platform/preferences_store.h"
#include "app/providers/desktop_settings.h"
#include "app/providers/vpn_provider.h"
#include "app/ui/desktop/notice_texts.h"
#include "app/utils/console_print.h"

namespace vorn::ui {
namespace {

// A failure to read the preference is reported and counts as "not chosen", so it does not stop the
// constructor.
bool connectAtLoginChosen() {
    try {
        return DesktopSettings(platform::PreferencesStore::shared()).load().connectAtLogin;
    } catch (...) {
        core::reportZoneError(std::current_exception());
        return false;
    }
}

}  // namespace

// Members are initialised in the order the class declares them, so notifications_ exists before
// notices_ gets a callback that uses it through post().
DesktopIntegration::DesktopIntegration(Gtk::Window& window, AppShell& shell, AppState& state,
                                       bool startedAtLogin)
    : gtkWindow_(window),
      state_(state),
      notifications_([](const std::string& reason) {
          consolePrint("DesktopNotifications.show failed: " + reason);
      }),
      notices_(*state.vpn, [this](DesktopNotice notice) { post(notice); }),
      connectAtLogin_(*state.auth, *state.vpn, *state.startup) {
    // These callbacks read window_ when they run, not now: it is still null until the statement
    // after this one. `shell` is captured by reference and must outlive the icon.
    icon_ = std::make_unique<StatusIcon>(state, StatusIcon::Actions{
                                                    [this] { window_->present(); },
                                                    [this] { quit(); },
                                                    [this, &shell](const std::string& text) {
                                                        window_->present();
                                                        shell.snackBar().showMessage(text);
                                                    },
                                                });
    // Has to follow the icon, because the window is told whether the icon registered.
    window_ = std::make_unique<DesktopWindow>(window, icon_->registered(), hosts_.present(),
                                              startedAtLogin);
    // The preference is read only after a start at login; a start by hand never arms the
    // connection.
    if (startedAtLogin && connectAtLoginChosen()) {
        connectAtLogin_.arm();
    }
    // Ctrl+Q ends the program as the status icon's Quit does (closing the window may only hide it).
    if (auto* applicationWindow = dynamic_cast<Gtk::ApplicationWindow*>(&window)) {
        // GTK reaches an application window's actions under the prefix "win.", hence "win.quit"
        // below. A window without an application gets the action but no shortcut.
        applicationWindow->add_action("quit", [this] { quit(); });
        if (Glib::RefPtr<Gtk::Application> application = applicationWindow->get_application()) {
            application->set_accels_for_action("win.quit", {"<Primary>q"});
        }
    }
}

DesktopIntegration::~DesktopIntegration() = default;

void DesktopIntegration::quit() {
    // Later: the menu item that asked is still in its handler. Destroying the window ends the
    // program the way closing it always did (the host's engine ends the session on its way out).
    quitting_ = core::callSoon([this] {
        // Both wrappers go while the GTK window still exists. Afterwards window() and statusIcon()
        // have no object to return, so nothing may call them once this has run.
        window_.reset();
        icon_.reset();
        gtk_widget_destroy(GTK_WIDGET(gtkWindow_.gobj()));
    });
}

void DesktopIntegration::post(DesktopNotice notice) {
    // Whether traffic is blocked is read when the notice is posted, so the text matches the state
    // at that moment.
    const NoticeText text = noticeText(notice, state_.vpn->trafficBlocked());
    notifications_.show(text.title, text.body);
}

bool startsHidden(char** arguments) {
    // The array must end with a null pointer; a null array simply gives false. Arguments are
    // compared whole, so "--hidden=1" does not count.
    for (char** argument = arguments; argument != nullptr && *argument != nullptr; ++argument) {
        if (std::strcmp(*argument, platform::kStartHiddenArgument) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace vorn::ui
