#pragma once

// The main page's row for the session's server: its flag in a 44 by 44 box, its name on one
// line and the "Change Server" link, in one rounded panel. It changes only when the selected
// server or the connected state changes, not on every change of the session. The link opens the
// servers page; a different server chosen there becomes the session's server.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

#include "app/core/liveness.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/user.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class AnimatedHomeScreen;
struct ScreenContext;

class ServerSelectorWidget : public Gtk::Box {
  public:
    explicit ServerSelectorWidget(ScreenContext& context);

    void setUser(std::optional<User> user) { user_ = std::move(user); }

    std::string serverName() const { return name_.get_text(); }
    std::string flag() const { return flag_.get_text(); }
    Gtk::Button& changeServerLink() { return link_; }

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
    core::Task<void> _openServersPage();

    ScreenContext& context_;
    VpnProvider& vpn_;
    std::optional<User> user_;
    Watched shown_;
    Gtk::Box flagBox_;
    Gtk::Label flag_;
    Gtk::Label name_;
    Gtk::Button link_;
    Gtk::Box linkContent_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Label linkText_;
    Gtk::Image linkArrow_;
    // The servers page while it is open, to hand it this row's changes.
    AnimatedHomeScreen* openPage_ = nullptr;
    core::Liveness openPageShown_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
    // Last: a page still open ends its wait before the widgets it reports to.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
