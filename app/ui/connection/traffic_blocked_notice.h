#pragma once

// The main page's notice under the power button while the engine blocks traffic with no tunnel
// (the watchdog ended the session and is reconnecting, or gave up): it says that traffic is
// blocked and how to end it. Hidden at any other time.
#include <gtkmm/label.h>

#include "app/core/signal.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class TrafficBlockedNotice : public Gtk::Label {
  public:
    explicit TrafficBlockedNotice(VpnProvider& vpn);

  private:
    void refresh();

    VpnProvider& vpn_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
};

}  // namespace vorn::ui
