#pragma once

// The title bar of a page pushed over another: a back button at the leading end (only while
// there is a page to return to), the page's title centred, and room for the page's own buttons
// at the trailing end. Escape anywhere in the page goes back as well.
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>

#include <string>

namespace vorn::ui::kit {

class NavigationStack;

class PageTitleBar : public Gtk::HeaderBar {
  public:
    // `page` is the page the bar belongs to: its key presses are watched for Escape.
    PageTitleBar(Gtk::Widget& page, NavigationStack* navigation);

    // Also names the back button anew, so a page that follows the language calls it on change.
    void setTitle(const std::string& title);
    // Adds `button` at the trailing end; icon-only buttons are named with nameIconButton.
    void addTrailing(Gtk::Widget& button) { pack_end(button); }

    Gtk::Button& backButton() { return back_; }
    // Leaves the page when there is a page to return to; false otherwise.
    bool goBack();

  private:
    void showBackButton();

    NavigationStack* navigation_;
    Gtk::Button back_;
    Gtk::Label title_;
};

}  // namespace vorn::ui::kit
