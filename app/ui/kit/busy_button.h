#pragma once

// A form's main button: an icon and a text, or while its work runs a small spinner in their
// place, with the button off. Its accessible name stays the text throughout, so a screen reader
// still says what is running.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <string>

#include "app/ui/kit/button_face.h"

namespace vorn::ui::kit {

class BusyButton : public Gtk::Button {
  public:
    // No icon when `iconName` is null.
    explicit BusyButton(const std::string& text, const char* iconName = nullptr);

    void setBusy(bool busy);
    bool busy() const { return spinner_.get_visible(); }
    std::string text() const { return text_.get_text(); }

  private:
    Gtk::Box face_{Gtk::ORIENTATION_HORIZONTAL, kIconLabelSpacing};
    Gtk::Image icon_;
    Gtk::Label text_;
    Gtk::Spinner spinner_;
};

}  // namespace vorn::ui::kit
