#pragma once

// Laid over the power button while the session is busy (loading a server, preparing,
// connecting, disconnecting): a dark translucent layer that takes every click, with a white box
// in its centre holding a spinner and what is happening. Outside those states it is hidden and
// lets everything through. Place it with Gtk::Overlay::add_overlay over the control it blocks;
// the rest of the page, the session's words under the button among them, stays readable.
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "app/core/signal.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class VpnBlockingOverlay : public Gtk::EventBox {
  public:
    // `blocked` is the control under the layer: out of the keyboard's reach while it shows.
    VpnBlockingOverlay(VpnProvider& vpn, Gtk::Widget& blocked);

    bool blocking() const { return get_visible(); }
    std::string text() const { return text_.get_text(); }

  private:
    void refresh();

    VpnProvider& vpn_;
    Gtk::Widget& blocked_;
    Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Spinner spinner_;
    Gtk::Label text_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
};

}  // namespace vorn::ui
