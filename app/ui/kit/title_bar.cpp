#include "app/ui/kit/title_bar.h"

namespace vorn::ui::kit {

void styleTitleBar(Gtk::HeaderBar& bar) {
    // The window's own buttons belong to the host's title bar where it has one.
    bar.set_show_close_button(false);
    bar.get_style_context()->add_class("page-title-bar");
}

}  // namespace vorn::ui::kit
