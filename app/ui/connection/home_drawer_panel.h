#pragma once

// The main page's drawer: the app's mark and name, then the entries for the user's sign-in
// state, in the order the page hands them over. Only entries whose page exists are handed over,
// so nothing in the drawer does nothing when pressed.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/l10n/app_localizations.h"

namespace vorn::ui {

struct DrawerEntry {
    // Who sees the entry: any signed-in user, a signed-in administrator, or nobody signed in.
    enum class Audience { signedIn, administrator, signedOut };

    const char* iconName;
    l10n::TextKey text;
    Audience audience;
    std::function<void()> activate;
};

class HomeDrawerPanel : public Gtk::Box {
  public:
    explicit HomeDrawerPanel(std::vector<DrawerEntry> entries);

    // Shows the entries of the state; texts in the language in force.
    void refresh(bool isAuthenticated, bool isAdministrator);

    // Whether any entry is shown.
    bool hasEntries() const;
    // The button of the entry with this text; null when the page handed over no such entry.
    Gtk::Button* entry(l10n::TextKey text);

  private:
    struct Row {
        DrawerEntry entry;
        Gtk::Button button;
        Gtk::Label label;
    };

    Gtk::Label name_;
    std::vector<std::unique_ptr<Row>> rows_;
};

}  // namespace vorn::ui
