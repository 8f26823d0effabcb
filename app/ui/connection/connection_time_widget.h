#pragma once

// The connection clock of the main page: the label "Connection Time" above the session's
// minutes and seconds. It changes only when the controller's clock text changes.
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "app/core/signal.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class ConnectionTimeWidget : public Gtk::Box {
  public:
    explicit ConnectionTimeWidget(VpnProvider& vpn);

    const Gtk::Label& time() const { return time_; }

  private:
    void refresh();

    VpnProvider& vpn_;
    Gtk::Label caption_;
    Gtk::Label time_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
};

}  // namespace vorn::ui
