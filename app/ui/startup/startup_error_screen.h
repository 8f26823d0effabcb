#pragma once

// What the root shows when the stored session could not be read: an error icon, the message
// and a filled "Try again" button, centred, under a plain title bar by which the window can be
// dragged.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>

#include <functional>
#include <string>

#include "app/ui/kit/status_page.h"

namespace vorn::ui {

class StartupErrorScreen {
  public:
    explicit StartupErrorScreen(std::function<void()> retry);

    Gtk::Widget& widget() { return frame_; }
    Gtk::Button& retryButton() { return retry_; }

    void setTexts(const std::string& message, const std::string& retryLabel);
    // The button is off while a check runs.
    void setRetrying(bool retrying);

  private:
    Gtk::Box frame_{Gtk::ORIENTATION_VERTICAL};
    Gtk::HeaderBar titleBar_;
    kit::StatusPage page_{"dialog-error-symbolic"};
    Gtk::Button& retry_;
};

}  // namespace vorn::ui
