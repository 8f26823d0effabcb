#pragma once

// One server on the servers page, as a row of the page's list: a round avatar with the name's
// first letter, the name over a thin bar of the server's traffic, its badge ("Free", "OPEN" or
// "LOCKED") and a "Connect"/"Stop" button. Activating the row chooses the server; the button
// works only on the chosen row, for a server the account may use, and says in its tooltip why it
// is off. The bar's tooltip gives the share it shows. A screen reader meets the
// row as its parts: the name, the badge and the button.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <functional>
#include <string>

#include "app/model/vpn_server.h"

namespace vorn::ui {

// The colours a card gives a server, as the theme's classes name them.
enum class ServerAccent { green, blue, grey, orange, foreground, red };

class ServerListCard : public Gtk::ListBoxRow {
  public:
    struct Values {
        VpnServer server;
        bool selected = false;
        bool connected = false;
        bool busy = false;
    };

    ServerListCard(std::function<void(const VpnServer&)> tap, std::function<void()> toggle);

    void update(const Values& values);
    // The row was activated (click, Enter, Space): chooses the server unless the page is busy.
    void tap();

    // The share of the server's traffic limit used, 0 to 1, as its bar shows it.
    static double _serverUsagePercent(const VpnServer& server);
    // The avatar's colour.
    static ServerAccent _serverAccentColor(const VpnServer& server);
    static bool _isServerSelectable(const VpnServer& server);
    static std::string _serverBadgeText(const VpnServer& server);
    static ServerAccent _serverBadgeTextColor(const VpnServer& server);
    static ServerAccent usageBarColour(const VpnServer& server);

    const VpnServer& server() const { return values_.server; }
    Gtk::Button& button() { return button_; }
    std::string buttonText() const;
    std::string badgeText() const { return badge_.get_text(); }
    std::string avatarText() const { return avatar_.get_text(); }
    // "Traffic used: 42%"; empty for a server without a limit.
    static std::string usageText(const VpnServer& server);
    // Why the button is off ("Select this server first", "This server needs a paid plan"); empty
    // while it works or shows its spinner.
    std::string whyNoConnect() const;
    Gtk::ProgressBar& usageBar() { return usage_; }

  private:
    void recolour(Gtk::Widget& widget, ServerAccent accent);

    std::function<void(const VpnServer&)> tap_;
    Values values_;
    Gtk::Box content_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Label avatar_;
    Gtk::Box middle_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label name_;
    Gtk::ProgressBar usage_;
    Gtk::Box end_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Label badge_;
    Gtk::Button button_;
    // Crossfades between the spinner, "Stop" and "Connect".
    Gtk::Stack buttonContent_;
    Gtk::Spinner spinner_;
    Gtk::Label stopText_;
    Gtk::Label connectText_;
};

}  // namespace vorn::ui
