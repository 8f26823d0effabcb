#pragma once

// The status icon, a StatusNotifierItem through libayatana-appindicator: the session's state as a
// symbolic icon, and a menu with the state, the server, Connect or Disconnect, Show window and
// Quit. The connect and disconnect go through the connection flow, as the power button's do.
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <functional>
#include <string>

#include "app/core/observable_value.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/providers/desktop_status.h"
#include "app/ui/app_state.h"

typedef struct _AppIndicator AppIndicator;

namespace vorn::ui {

class StatusIcon {
  public:
    static constexpr char kItemId[] = "com.quendril.vornvpn";

    struct Actions {
        std::function<void()> showWindow;
        std::function<void()> quit;
        // Shows a sentence about a connect or disconnect that went wrong.
        std::function<void(const std::string&)> tell;
    };

    StatusIcon(AppState& state, Actions actions);
    ~StatusIcon();
    StatusIcon(const StatusIcon&) = delete;
    StatusIcon& operator=(const StatusIcon&) = delete;

    // The item is registered with a StatusNotifierWatcher.
    const core::ObservableValue<bool>& registered() const { return registered_; }

    DesktopStatus status() const { return status_; }
    Gtk::Menu& menu() { return menu_; }
    Gtk::MenuItem& stateItem() { return stateItem_; }
    Gtk::MenuItem& serverItem() { return serverItem_; }
    Gtk::MenuItem& connectItem() { return connectItem_; }
    Gtk::MenuItem& showWindowItem() { return showWindowItem_; }
    Gtk::MenuItem& quitItem() { return quitItem_; }

  private:
    // What the icon and the menu show.
    struct Shown {
        std::string icon;
        std::string state;
        std::string server;
        std::string action;
        bool actionEnabled = false;
        std::string showWindow;
        std::string quit;

        bool operator==(const Shown&) const = default;
    };

    static void onConnectionChanged(AppIndicator* indicator, gboolean connected, gpointer self);
    void show();
    bool sessionToEnd() const;
    core::Task<void> toggleConnection();

    AppState& state_;
    Actions actions_;
    DesktopStatus status_ = DesktopStatus::disconnected;
    Shown shown_;
    core::ObservableValue<bool> registered_{false};
    AppIndicator* indicator_ = nullptr;
    Gtk::Menu menu_;
    Gtk::MenuItem stateItem_;
    Gtk::MenuItem serverItem_;
    Gtk::SeparatorMenuItem firstSeparator_;
    Gtk::MenuItem connectItem_;
    Gtk::MenuItem showWindowItem_;
    Gtk::SeparatorMenuItem secondSeparator_;
    Gtk::MenuItem quitItem_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
    // Last: a connect it asked for ends before the menu it words.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
