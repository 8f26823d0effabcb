#pragma once

// The main page's drawer: the app's mark and name, then the entries for the user's sign-in
// state. Entries whose page the app does not have yet are left out, so nothing in the drawer
// does nothing when pressed; today that leaves "Logout" for a signed-in user.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>

namespace vorn::ui {

class HomeDrawerPanel : public Gtk::Box {
  public:
    explicit HomeDrawerPanel(std::function<void()> logout);

    // Shows the entries of the state; texts in the language in force.
    void refresh(bool isAuthenticated);

    // Whether any entry is shown.
    bool hasEntries() const { return logout_.get_visible(); }
    Gtk::Button& logoutEntry() { return logout_; }

  private:
    Gtk::Label name_;
    Gtk::Button logout_;
    Gtk::Label logoutLabel_;
};

}  // namespace vorn::ui
