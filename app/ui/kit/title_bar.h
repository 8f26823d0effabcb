#pragma once

// The header bar every screen starts with, so that on a desktop that draws no frame of its own
// the window can still be dragged by it. Pages get theirs from kit::Page; the screens before
// the page stack (launch, start-up error) take one from here.
#include <gtkmm/headerbar.h>

namespace vorn::ui::kit {

// Gives `bar` the look and the window-button behaviour of a page's title bar.
void styleTitleBar(Gtk::HeaderBar& bar);

}  // namespace vorn::ui::kit
