#pragma once

// Waits until the window that a widget belongs to is shown. A program started hidden (in its
// status icon) shows its window later or never: what asks for the user's answer waits for it,
// instead of opening a dialog over nothing.
#include <gtkmm/widget.h>

#include "app/core/task.h"

namespace vorn::ui::kit {

// Completes once the widget's top-level window is mapped, at once when it is already (or when
// the widget is in no window at all, so there is nothing to wait for).
core::Task<void> windowShown(Gtk::Widget& widget);

}  // namespace vorn::ui::kit
