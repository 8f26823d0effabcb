#pragma once

// What the root shows when the stored session could not be read: an error icon, the message
// and a filled "Try again" button, centred.
#include <gtkmm/button.h>

#include <functional>
#include <string>

#include "app/ui/kit/status_page.h"

namespace vorn::ui {

class StartupErrorScreen {
  public:
    explicit StartupErrorScreen(std::function<void()> retry);

    Gtk::Widget& widget() { return page_.widget(); }
    Gtk::Button& retryButton() { return retry_; }

    void setTexts(const std::string& message, const std::string& retryLabel);
    // The button is off while a check runs.
    void setRetrying(bool retrying);

  private:
    kit::StatusPage page_{"dialog-error-symbolic", 48};
    Gtk::Button& retry_;
};

}  // namespace vorn::ui
