/*
 * Prepares modal dialogs and turns their response signal into a value a coroutine can await: the
 * handler completes a shared completion with the response id.
 */
#include "app/ui/kit/modal_dialog.h"

#include <gtkmm/window.h>

#include "app/core/completion.h"

namespace vorn::ui::kit {

Gtk::DialogFlags dialogFlags() {
    return Gtk::DIALOG_MODAL | Gtk::DIALOG_USE_HEADER_BAR;
}

void makeModalFor(Gtk::Dialog& dialog, Gtk::Widget& anyWidgetOfWindow) {
    if (auto* window = dynamic_cast<Gtk::Window*>(anyWidgetOfWindow.get_toplevel())) {
        dialog.set_transient_for(*window);
    }
    dialog.set_modal(true);
    dialog.property_destroy_with_parent() = true;
}

core::Task<int> awaitResponse(Gtk::Dialog& dialog) {
    core::Completion<int> answered;
    // Connected before the dialog is presented, so that no answer can come before the handler.
    sigc::connection response =
        dialog.signal_response().connect([answered](int id) { answered.complete(id); });
    dialog.present();
    const int id = co_await answered;
    response.disconnect();
    co_return id;
}

}  // namespace vorn::ui::kit
