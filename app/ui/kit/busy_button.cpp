/*
 * Packs icon, text and spinner into one box and switches which of them show.
 */
#include "app/ui/kit/busy_button.h"

namespace vorn::ui::kit {

BusyButton::BusyButton(const std::string& text, const char* iconName) {
    text_.set_text(text);
    if (iconName != nullptr) {
        icon_.set_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
        face_.pack_start(icon_, false, false);
    }
    face_.pack_start(text_, false, false);
    face_.pack_start(spinner_, false, false);
    face_.set_halign(Gtk::ALIGN_CENTER);
    face_.show_all();
    // Keeps a parent's later show_all() from revealing the spinner, whose visibility is what
    // busy() reads.
    spinner_.set_no_show_all(true);
    spinner_.hide();
    add(face_);
    get_accessible()->set_name(text);
}

void BusyButton::setBusy(bool busy) {
    set_sensitive(!busy);
    // Without an icon name the image is empty and was never packed, so it stays hidden.
    icon_.set_visible(!busy && icon_.get_storage_type() != Gtk::IMAGE_EMPTY);
    text_.set_visible(!busy);
    spinner_.set_visible(busy);
    if (busy) {
        spinner_.start();
    } else {
        spinner_.stop();
    }
}

}  // namespace vorn::ui::kit
