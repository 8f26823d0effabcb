/*
 * Runs a part's builder and, when it throws, logs the exception and returns a centred, wrapping
 * sentence instead, so the caller has a widget to place even after a failure.
 */
#include "app/ui/kit/build_failure_surface.h"

#include <gtkmm/label.h>

#include <exception>

#include "app/ui/kit/texts.h"
#include "app/utils/log_hooks.h"

namespace vorn::ui::kit {

std::unique_ptr<Gtk::Widget> buildFailureSurface() {
    auto surface = std::make_unique<Gtk::Label>(texts().somethingWentWrongPleaseWait());
    surface->set_line_wrap(true);
    surface->set_justify(Gtk::JUSTIFY_CENTER);
    surface->set_halign(Gtk::ALIGN_CENTER);
    surface->set_valign(Gtk::ALIGN_CENTER);
    surface->set_hexpand(true);
    surface->set_vexpand(true);
    // Clear of the window's edges and rounded corners.
    surface->set_margin_start(24);
    surface->set_margin_end(24);
    surface->set_margin_top(24);
    surface->set_margin_bottom(24);
    surface->get_style_context()->add_class("build-failure");
    surface->show();
    return surface;
}

std::unique_ptr<Gtk::Widget> buildOrReplace(
    const std::function<std::unique_ptr<Gtk::Widget>()>& build) {
    try {
        // Returned as it is: a null result from `build` does not count as a failure.
        return build();
    } catch (...) {
        // Must stay inside the handler, since std::current_exception() is null outside one.
        reportFrameworkError(std::current_exception());
    }
    return buildFailureSurface();
}

}  // namespace vorn::ui::kit
