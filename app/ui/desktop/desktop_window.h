#pragma once

// The host's window on the desktop. Closing it keeps the program in its status icon only while
// the icon can be seen: the item is registered and a status-icon host (a panel's tray) is there;
// otherwise closing ends the program as it always did, so there is never an invisible process.
// A start with --hidden (the desktop's autostart) leaves the window unshown when the icon is
// there and shows it minimised when it is not; a host that goes away while the window is hidden
// brings the window back, minimised.
#include <gtkmm/window.h>

#include <chrono>
#include <memory>

#include "app/core/observable_value.h"
#include "app/core/signal.h"
#include "app/core/timer.h"

namespace vorn::ui {

class DesktopWindow {
  public:
    // How long a hidden start waits for the icon to be registered and seen, before it shows the
    // window minimised.
    static constexpr std::chrono::seconds kIconWait{3};

    // The window and both values must outlive this object. `startHidden`: the host did not show
    // the window.
    DesktopWindow(Gtk::Window& window, const core::ObservableValue<bool>& iconRegistered,
                  const core::ObservableValue<bool>& hostPresent, bool startHidden);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // The icon can be seen, so a closed window is still within reach.
    bool inIcon() const;
    void present();

  private:
    static void onDestroyed(DesktopWindow* self);
    bool onDelete();
    void follow();
    void showMinimised();

    Gtk::Window& window_;
    // The window was destroyed (closed where no tray shows the icon): nothing may touch it.
    bool gone_ = false;
    sigc::connection closing_;
    const core::ObservableValue<bool>& iconRegistered_;
    const core::ObservableValue<bool>& hostPresent_;
    // A hidden start not yet settled.
    std::unique_ptr<core::Timer> iconWait_;
    core::Subscription registrations_;
    core::Subscription hosts_;
};

}  // namespace vorn::ui
