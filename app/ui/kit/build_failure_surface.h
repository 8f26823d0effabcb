#pragma once

// What stands in for a part of a screen that failed to build: a plain surface with one centred
// sentence, in place of the part and of any report of the toolkit. The failure itself goes to
// the app log as a framework error.
#include <gtkmm/widget.h>

#include <functional>
#include <memory>

namespace vorn::ui::kit {

std::unique_ptr<Gtk::Widget> buildFailureSurface();

// Builds a part with `build`; when that throws, logs the failure and gives the surface above.
std::unique_ptr<Gtk::Widget> buildOrReplace(
    const std::function<std::unique_ptr<Gtk::Widget>()>& build);

}  // namespace vorn::ui::kit
