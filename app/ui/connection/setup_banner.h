#pragma once

// The main page's notice that the machine is not set up for connecting (an info bar): shown while
// the host's last setup answer is not ready, with the same sentences a connect would be refused
// with, the commands that complete the setup in selectable monospace text, and a "Copy" button
// that puts them on the clipboard.
#include <gtkmm/button.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>

#include <string>

#include "app/core/signal.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class SetupBanner : public Gtk::InfoBar {
  public:
    explicit SetupBanner(VpnProvider& vpn);

    const Gtk::Label& text() const { return text_; }
    // The commands, one a line; empty when only a new login is missing.
    const Gtk::Label& commands() const { return commands_; }
    Gtk::Button& copyButton() { return *copy_; }

  private:
    void refresh();

    VpnProvider& vpn_;
    Gtk::Label text_;
    Gtk::Label commands_;
    Gtk::Button* copy_ = nullptr;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
};

}  // namespace vorn::ui
