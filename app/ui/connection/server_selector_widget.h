#pragma once

// The main page's row for the session's server: its flag in a 44 by 44 box, its name on one
// line and the "Change Server" link, in one rounded panel. It changes only when the selected
// server changes, not on every change of the session. The link opens the
// servers page through what the main page hands it: the widget knows no page.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/core/signal.h"
#include "app/ui/kit/button_face.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class ServerSelectorWidget : public Gtk::Box {
  public:
    ServerSelectorWidget(VpnProvider& vpn, std::function<void()> openServersPage);

    std::string serverName() const { return name_.get_text(); }
    std::string flag() const { return flag_.get_text(); }
    Gtk::Button& changeServerLink() { return link_; }

  private:
    // What the row shows; it redraws when this changes.
    struct Watched {
        std::optional<std::int64_t> serverId;
        std::string name;
        std::string flag;
        bool operator==(const Watched&) const = default;
    };

    Watched watched() const;
    void refresh();

    VpnProvider& vpn_;
    std::function<void()> openServersPage_;
    Watched shown_;
    Gtk::Box flagBox_;
    Gtk::Label flag_;
    Gtk::Label name_;
    Gtk::Button link_;
    Gtk::Box linkContent_{Gtk::ORIENTATION_HORIZONTAL, kit::kIconLabelSpacing};
    Gtk::Label linkText_;
    Gtk::Image linkArrow_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
};

}  // namespace vorn::ui
