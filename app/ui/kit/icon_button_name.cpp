/*
 * Gives a button one text as both tooltip and accessible name.
 */
#include "app/ui/kit/icon_button_name.h"

namespace vorn::ui::kit {

void nameIconButton(Gtk::Widget& button, const std::string& name) {
    button.set_tooltip_text(name);
    button.get_accessible()->set_name(name);
}

}  // namespace vorn::ui::kit
