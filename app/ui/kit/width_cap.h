#pragma once

// Caps a column's width and centres it in wider space ("at most 430 wide, centred"); in
// narrower space the column takes the whole width.
#include <gtkmm/widget.h>

namespace vorn::ui::kit {

// The app's two column widths: forms and the main page, and lists. The first leaves the main
// page's traffic cards the 620 they need inside its margins to stand side by side.
inline constexpr int kFormWidth = 660;
inline constexpr int kListWidth = 800;
// The sign-in and sign-up cards, narrower than the form column they sit in.
inline constexpr int kSignInCardWidth = 430;

// A new widget, managed, that holds `child` (managed by it from now on) at most `maximumWidth`
// wide.
Gtk::Widget& capWidth(Gtk::Widget& child, int maximumWidth);

}  // namespace vorn::ui::kit
