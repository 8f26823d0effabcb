#include "app/ui/kit/width_cap.h"

#include <gtkmm/container.h>
#include <handy.h>

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui::kit {

Gtk::Widget& capWidth(Gtk::Widget& child, int maximumWidth) {
    Gtk::Container* clamp = Gtk::manage(Glib::wrap(GTK_CONTAINER(hdy_clamp_new())));
    // The threshold at the cap itself: the column is exactly as wide as the space up to the cap
    // and never narrower than the space below it.
    hdy_clamp_set_maximum_size(HDY_CLAMP(clamp->gobj()), maximumWidth);
    hdy_clamp_set_tightening_threshold(HDY_CLAMP(clamp->gobj()), maximumWidth);
    clamp->add(child);
    clamp->show();
    return *clamp;
}

}  // namespace vorn::ui::kit
