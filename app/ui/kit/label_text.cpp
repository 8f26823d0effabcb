/*
 * Reads the label's text back and writes only a different one.
 */
#include "app/ui/kit/label_text.h"

namespace vorn::ui::kit {

void setLabelText(Gtk::Label& label, const std::string& text) {
    if (label.get_text() != text) {
        label.set_text(text);
    }
}

}  // namespace vorn::ui::kit
