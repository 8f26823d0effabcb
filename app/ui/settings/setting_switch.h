#pragma once

// A switch of the settings page bound to one on/off entry of the settings table: it shows the
// stored value when the page loads and stores its own when the page's "OK" commits.
#include <gtkmm/switch.h>

#include "app/providers/user_settings.h"

namespace vorn::ui {

class SettingSwitch {
  public:
    SettingSwitch(Gtk::Switch& control, Setting<bool>& setting)
        : control_(&control), setting_(&setting) {}

    // A failure of the store is thrown.
    void showStored() { control_->set_active(setting_->get()); }
    void store() { setting_->set(control_->get_active()); }

  private:
    Gtk::Switch* control_;
    Setting<bool>* setting_;
};

}  // namespace vorn::ui
