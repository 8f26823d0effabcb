#pragma once

// The main page's row for the session's server: its flag in a 44 by 44 box and its name on one
// line, in one rounded panel. It changes only when the selected server or the connected state
// changes, not on every change of the session.
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

#include "app/core/signal.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class ServerSelectorWidget : public Gtk::Box {
  public:
    explicit ServerSelectorWidget(VpnProvider& vpn);

    std::string serverName() const { return name_.get_text(); }
    std::string flag() const { return flag_.get_text(); }

  private:
    // What the row shows; it redraws when this changes.
    struct Watched {
        std::optional<std::int64_t> serverId;
        std::string name;
        std::string flag;
        bool connected = false;
        bool operator==(const Watched&) const = default;
    };

    Watched watched() const;
    void refresh();

    VpnProvider& vpn_;
    Watched shown_;
    Gtk::Box flagBox_;
    Gtk::Label flag_;
    Gtk::Label name_;
    core::Subscription vpnChanges_;
};

}  // namespace vorn::ui
