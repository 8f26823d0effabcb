#pragma once

// The program's About, in the language in force: its name, version and purpose, the web site and
// the service's chat, the licence and the credits.
#include <gtkmm/aboutdialog.h>

#include <memory>

namespace vorn::ui {

// Transient for the window of `over`; hides itself when closed.
std::unique_ptr<Gtk::AboutDialog> makeAboutDialog(Gtk::Widget& over);

}  // namespace vorn::ui
