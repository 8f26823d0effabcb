#pragma once

// The main page's notice that the machine is not set up for connecting: shown while the host's
// last setup answer is not ready, with the same text a connect would be refused with. The text
// can be selected, so the command can be copied.
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>

#include "app/core/signal.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class SetupBanner : public Gtk::InfoBar {
  public:
    explicit SetupBanner(VpnProvider& vpn);

    const Gtk::Label& text() const { return text_; }

  private:
    void refresh();

    VpnProvider& vpn_;
    Gtk::Label text_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
};

}  // namespace vorn::ui
