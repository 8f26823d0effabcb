#pragma once

// The frame of the sign-in and sign-up pages: a title bar with a "Back" button and the page's
// title, a place under it for the page's tabs, and a scrolling card at most 430 wide, centred,
// that opens with the page's icon, heading, line of explanation and error box. Escape goes back
// as the "Back" button does.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>

namespace vorn::ui {

struct FormPageFace {
    std::string title;
    const char* iconName;
    std::string heading;
    std::string explanation;
};

class FormPage : public Gtk::Box {
  public:
    Gtk::HeaderBar& titleBar() { return titleBar_; }
    Gtk::Button& backButton() { return back_; }
    // The message of the error box; empty while it is hidden.
    std::string errorMessage() const { return error_.get_visible() ? errorText_.get_text() : ""; }

  protected:
    FormPage(const FormPageFace& face, std::function<void()> goBack);

    // Under the title bar, for the page's tabs.
    Gtk::Box& underTitleBar() { return underTitleBar_; }
    // The card's column below the error box, for the page's form.
    Gtk::Box& form() { return form_; }
    // Empty hides the error box.
    void setErrorMessage(const std::string& message);

  private:
    Gtk::HeaderBar titleBar_;
    Gtk::Button back_;
    Gtk::Box underTitleBar_{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow scroller_;
    Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Image icon_;
    Gtk::Label heading_;
    Gtk::Label explanation_;
    Gtk::Box error_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label errorText_;
    Gtk::Box form_{Gtk::ORIENTATION_VERTICAL, 12};
};

}  // namespace vorn::ui
