#pragma once

// Caps a column's width and centres it in wider space ("at most 430 wide, centred"); in
// narrower space the column takes the whole width.
#include <gtkmm/widget.h>

namespace vorn::ui::kit {

// The forms' and status screens' cap.
inline constexpr int kFormMaximumWidth = 430;

// A new widget, managed, that holds `child` (managed by it from now on) at most `maximumWidth`
// wide.
Gtk::Widget& capWidth(Gtk::Widget& child, int maximumWidth = kFormMaximumWidth);

}  // namespace vorn::ui::kit
