#pragma once

// The sign-in and sign-up pages' common part, on the page frame: a title bar with a "Back"
// button that always shows (the pages have somewhere to go when nothing is below them) and the
// page's title, a place under it for the page's tabs, and a card at most 430 wide, centred in
// the form column, that opens with the page's icon, heading, line of explanation and error box.
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "app/ui/kit/page.h"

namespace vorn::ui {

struct FormPageFace {
    std::string title;
    const char* iconName;
    std::string heading;
    std::string explanation;
};

class FormPage : public kit::Page {
  public:
    // The message of the error box; empty while it is hidden.
    std::string errorMessage() const { return error_.get_visible() ? errorText_.get_text() : ""; }

  protected:
    FormPage(kit::NavigationStack& navigation, const FormPageFace& face,
             std::function<void()> goBack);

    // The card's column below the error box, for the page's form.
    Gtk::Box& form() { return form_; }
    // Empty hides the error box.
    void setErrorMessage(const std::string& message);

  private:
    Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Image icon_;
    Gtk::Label heading_;
    Gtk::Label explanation_;
    Gtk::Box error_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label errorText_;
    Gtk::Box form_{Gtk::ORIENTATION_VERTICAL, 12};
};

}  // namespace vorn::ui
