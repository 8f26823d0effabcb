#include "app/ui/kit/handy.h"

#include <gtkmm/main.h>
#include <handy.h>

namespace vorn::ui::kit {

void initializeToolkit() {
    static const bool initialized = [] {
        // The host made the window in plain GTK, so gtkmm's types are registered here; without
        // it, widgets of the window would be wrapped as their nearest known base class.
        Gtk::Main::init_gtkmm_internals();
        hdy_init();
        return true;
    }();
    (void)initialized;
}

}  // namespace vorn::ui::kit
