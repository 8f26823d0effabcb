#pragma once

// The main page's title bar, put on the page frame's: the drawer button at the leading end (while
// the drawer is folded), the title "Vorn-VPN" in the middle, the settings button, the language
// menu, the theme button and the primary menu at the trailing end. The language menu lists the
// four languages, each with its flag and its own name, and shows the current language code; the
// theme button shows where a press leads (a sun while dark, a moon otherwise). The primary menu
// holds what concerns the program itself: the problem report (copied or saved), the keyboard
// shortcuts and About.
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/modelbutton.h>
#include <gtkmm/popover.h>

#include <functional>

#include "app/core/signal.h"

namespace vorn::ui::kit {
class Page;
}  // namespace vorn::ui::kit

namespace vorn::ui {

class HomeTitleBar {
  public:
    // What the primary menu's entries do.
    struct MenuActions {
        std::function<void()> copyDiagnostics;
        std::function<void()> saveDiagnostics;
        std::function<void()> showShortcuts;
        std::function<void()> showAbout;
    };

    // Fills the title bar of `page`.
    HomeTitleBar(kit::Page& page, std::function<void()> openDrawer,
                 std::function<void()> openSettings, MenuActions menuActions);
    HomeTitleBar(const HomeTitleBar&) = delete;
    HomeTitleBar& operator=(const HomeTitleBar&) = delete;

    Gtk::Button& drawerButton() { return drawerButton_; }
    Gtk::Button& settingsButton() { return settingsButton_; }
    Gtk::MenuButton& languageButton() { return languageButton_; }
    Gtk::Button& themeButton() { return themeButton_; }
    Gtk::Popover& languageMenu() { return languageMenu_; }
    Gtk::MenuButton& primaryMenuButton() { return primaryButton_; }
    Gtk::Popover& primaryMenu() { return primaryMenu_; }

  private:
    void showChoices();
    void fillPrimaryMenu(MenuActions actions);

    Gtk::Button drawerButton_;
    Gtk::Button settingsButton_;
    Gtk::MenuButton languageButton_;
    Gtk::Label languageCode_;
    Gtk::Popover languageMenu_;
    Gtk::Button themeButton_;
    Gtk::Image themeIcon_;
    Gtk::MenuButton primaryButton_;
    Gtk::Popover primaryMenu_;
    // The primary menu's entries, named anew for each language.
    Gtk::ModelButton copyDiagnostics_;
    Gtk::ModelButton saveDiagnostics_;
    Gtk::ModelButton shortcuts_;
    Gtk::ModelButton about_;
    core::Subscription localeChanges_;
    core::Subscription themeModeChanges_;
};

}  // namespace vorn::ui
