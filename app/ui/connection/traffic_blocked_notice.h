#pragma once

// The main page's notice under the power button while the engine blocks traffic with no tunnel
// (the watchdog ended the session and is reconnecting, or gave up): it says that traffic is
// blocked, and its own button turns the VPN off, which lifts the block (the power button
// connects again). Hidden at any other time.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/kit/snack_bar.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class TrafficBlockedNotice : public Gtk::Box {
  public:
    TrafficBlockedNotice(VpnProvider& vpn, kit::SnackBar& snackBar);

    const Gtk::Label& message() const { return message_; }
    Gtk::Button& turnOffButton() { return turnOff_; }

  private:
    void refresh();
    core::Task<void> _turnOff();

    VpnProvider& vpn_;
    kit::SnackBar& snackBar_;
    Gtk::Label message_;
    Gtk::Button turnOff_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
    // Last: a stop in flight ends before the widgets it touches.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
