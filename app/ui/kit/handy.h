#pragma once

// Brings up the toolkit layers above GTK that the screens use: gtkmm's wrappers and libhandy's
// widgets and styles. Call once GTK itself is initialised; later calls do nothing.
namespace vorn::ui::kit {

void initializeToolkit();

}  // namespace vorn::ui::kit
