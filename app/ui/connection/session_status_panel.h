#pragma once

// Under the power button: the session's state in words with an icon of its own ("Connected to
// Frankfurt", "Connecting to Frankfurt…", "Not connected", "Traffic blocked"), while busy a
// spinner and the step under way, and while connected a boxed list of the session's details:
// the server, its address and port, the protocol and its security, the public address the
// tunnel check saw, and when the session began. Values can be selected and copied.
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/spinner.h>

#include <array>

#include "app/core/signal.h"
#include "app/ui/connection/session_status_text.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

class SessionStatusPanel : public Gtk::Box {
  public:
    explicit SessionStatusPanel(VpnProvider& vpn);

    enum class Detail { server, address, protocol, publicAddress, connectedSince };
    static constexpr std::size_t kDetailCount = 5;

    std::string line() const { return line_.get_text(); }
    std::string step() const {
        return step_.get_visible() ? step_.get_text().raw() : std::string();
    }
    SessionLook look() const { return look_; }
    bool spinning() const { return spinner_.get_visible(); }
    bool detailsShown() const { return details_.get_visible(); }
    std::string detail(Detail which) const;

  private:
    struct DetailRow {
        Gtk::Label title;
        Gtk::Label value;
    };

    void refresh();
    void setDetail(Detail which, const std::string& value);

    VpnProvider& vpn_;
    SessionLook look_ = SessionLook::notConnected;
    Gtk::Box lineRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Spinner spinner_;
    Gtk::Image icon_;
    Gtk::Label line_;
    Gtk::Label step_;
    Gtk::ListBox details_;
    std::array<DetailRow, kDetailCount> rows_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
};

}  // namespace vorn::ui
