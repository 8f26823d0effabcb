#pragma once

// The window that lists the program's keys (GTK's shortcuts window), in the language in force:
// back, refresh, Escape, the primary menu's shortcuts window itself and quitting. Installed as
// the application window's help overlay, so the window's own "win.show-help-overlay" action and
// Ctrl+? open it.
#include <gtkmm/applicationwindow.h>

namespace vorn::ui {

// Builds it anew (a change of language calls it again) and puts it on `window`.
void installShortcutsWindow(Gtk::ApplicationWindow& window);

// Opens the shortcuts window installed on the window of `inside`, if any.
void showShortcutsWindow(Gtk::Widget& inside);

}  // namespace vorn::ui
