#pragma once

// Puts the window's frame clock behind core::nextFrame(): a coroutine that awaits the next
// frame resumes after the window has next been drawn. Until the widget has a frame clock
// (before it is realised), while it is not shown, and after it is gone, the next frame is an
// idle callback.
#include <gtkmm/widget.h>

namespace vorn::ui::kit {

// `window` is any widget of the app's window; it must outlive the app's coroutines or be
// replaced first (the entry keeps it for the whole run).
void useFrameClockOf(Gtk::Widget& window);

}  // namespace vorn::ui::kit
