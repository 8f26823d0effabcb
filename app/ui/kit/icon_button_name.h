#pragma once

// Names a control that shows only an icon: the tooltip for the mouse, and the same text as its
// accessible name, which screen readers and the keyboard walk of the tests read. GTK 3 would
// otherwise give such a button no name at all.
#include <gtkmm/widget.h>

#include <string>

namespace vorn::ui::kit {

void nameIconButton(Gtk::Widget& button, const std::string& name);

}  // namespace vorn::ui::kit
