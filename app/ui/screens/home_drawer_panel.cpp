/*
 * Builds the drawer once, header first and logout entry below, and leaves what changes to
 * refresh(): the entry's text and whether it is visible. The constructor sets no logout text, so
 * refresh() has to run before the entry reads properly.
 */
#include "app/ui/screens/home_drawer_panel.h"

#include <gtkmm/image.h>

#include <utility>

#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

// A drawer entry: its icon, then its text, at the leading side.
void fillEntry(Gtk::Button& entry, const char* iconName, Gtk::Label& text) {
    // The row and icon are managed, so their containers delete them; the button and label stay the
    // caller's.
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
    row->pack_start(*Gtk::manage(new Gtk::Image(iconName, Gtk::ICON_SIZE_BUTTON)), false, false);
    text.set_xalign(0);
    row->pack_start(text, true, true);
    entry.add(*row);
    entry.set_relief(Gtk::RELIEF_NONE);
    entry.get_style_context()->add_class("drawer-entry");
    // Has to run before the entry is set to ignore show_all(), or its icon and text would stay
    // hidden.
    entry.show_all();
}

}  // namespace

HomeDrawerPanel::HomeDrawerPanel(std::function<void()> logout)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4) {
    auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    header->get_style_context()->add_class("drawer-header");
    auto* mark = Gtk::manage(new Gtk::Image("security-high-symbolic", Gtk::ICON_SIZE_DND));
    mark->get_style_context()->add_class("app-mark");
    header->pack_start(*mark, false, false);
    name_.set_text("Vorn-VPN");
    name_.get_style_context()->add_class("drawer-app-name");
    header->pack_start(name_, false, false);
    pack_start(*header, false, false);

    fillEntry(logout_, "system-log-out-symbolic", logoutLabel_);
    logout_.signal_clicked().connect(std::move(logout));
    // Shown by the sign-in state alone, never by a show_all() of the page around it.
    logout_.set_no_show_all(true);
    pack_start(logout_, false, false);
    // Shows the header and the panel separately, leaving the logout entry to refresh().
    header->show_all();
    show();
}

void HomeDrawerPanel::refresh(bool isAuthenticated) {
    logoutLabel_.set_text(kit::texts().logout());
    logout_.set_visible(isAuthenticated);
}

}  // namespace vorn::ui
