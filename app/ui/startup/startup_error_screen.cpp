/*
 * Puts a title bar above a status page whose child is the retry button; a click runs the callback
 * given at construction, and the root sets the texts and the button's state.
 */
#include "app/ui/startup/startup_error_screen.h"

#include <utility>

#include "app/ui/kit/title_bar.h"

namespace vorn::ui {

// The button is managed, so retry_ is a reference and does not own it.
StartupErrorScreen::StartupErrorScreen(std::function<void()> retry)
    : retry_(*Gtk::manage(new Gtk::Button())) {
    retry_.get_style_context()->add_class("suggested-action");
    retry_.signal_clicked().connect(std::move(retry));
    page_.setChild(retry_);
    kit::styleTitleBar(titleBar_);
    frame_.pack_start(titleBar_, false, false);
    frame_.pack_start(page_.widget(), true, true);
    frame_.show_all();
}

void StartupErrorScreen::setTexts(const std::string& message, const std::string& retryLabel) {
    page_.setDescription(message);
    retry_.set_label(retryLabel);
}

void StartupErrorScreen::setRetrying(bool retrying) {
    retry_.set_sensitive(!retrying);
}

}  // namespace vorn::ui
