#pragma once

// Sets a label's text only when it differs: GTK 3 lays a label out again and redraws its window
// on every set_text, even to the same text, and the main page's figures are set on every
// refresh of the state they show.
#include <gtkmm/label.h>

#include <string>

namespace vorn::ui::kit {

void setLabelText(Gtk::Label& label, const std::string& text);

}  // namespace vorn::ui::kit
