#pragma once

// The main page's title bar, put on the page frame's: the drawer button at the leading end, the
// title "Vorn-VPN" in the middle, the settings button, the language menu and the theme button at
// the trailing end. The
// language menu lists the four languages, each with its flag and its own name, and shows the
// current language code; the theme button shows where a press leads (a sun while dark, a moon
// otherwise).
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

#include <functional>

#include "app/core/signal.h"

namespace vorn::ui::kit {
class Page;
}  // namespace vorn::ui::kit

namespace vorn::ui {

class HomeTitleBar {
  public:
    // Fills the title bar of `page`.
    HomeTitleBar(kit::Page& page, std::function<void()> openDrawer,
                 std::function<void()> openSettings);
    HomeTitleBar(const HomeTitleBar&) = delete;
    HomeTitleBar& operator=(const HomeTitleBar&) = delete;

    Gtk::Button& drawerButton() { return drawerButton_; }
    Gtk::Button& settingsButton() { return settingsButton_; }
    Gtk::MenuButton& languageButton() { return languageButton_; }
    Gtk::Button& themeButton() { return themeButton_; }
    Gtk::Popover& languageMenu() { return languageMenu_; }

  private:
    void showChoices();

    Gtk::Button drawerButton_;
    Gtk::Button settingsButton_;
    Gtk::MenuButton languageButton_;
    Gtk::Label languageCode_;
    Gtk::Popover languageMenu_;
    Gtk::Button themeButton_;
    Gtk::Image themeIcon_;
    core::Subscription localeChanges_;
    core::Subscription themeModeChanges_;
};

}  // namespace vorn::ui
