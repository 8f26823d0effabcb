#pragma once

// The title bar of the settings pages: a back button at the leading end (named "Back") and the
// page's title. The back arrow turns with the reading direction.
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace vorn::ui {

class SettingsTitleBar : public Gtk::HeaderBar {
  public:
    explicit SettingsTitleBar(std::function<void()> back);

    // Title and the back button's name, in the language in force.
    void showTexts(const std::string& title);

    Gtk::Button& backButton() { return backButton_; }

  private:
    Gtk::Button backButton_;
    Gtk::Label title_;
};

}  // namespace vorn::ui
