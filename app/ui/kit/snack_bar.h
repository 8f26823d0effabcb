#pragma once

// The window's transient message: a floating box at the bottom of the window, one at a time (a
// new message takes the place of the one shown). A plain message hides by itself after
// kShowTime; a message with an action stays until the user presses the action or closes it.
// Screen readers are told of each message as a notification that carries its text.
//
// Place it as an overlay over the window's pages (Gtk::Overlay::add_overlay).
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/timer.h"

namespace vorn::ui::kit {

struct SnackBarAction {
    std::string label;
    std::function<void()> run;
};

class SnackBar : public Gtk::Revealer {
  public:
    static constexpr std::chrono::milliseconds kShowTime{4000};

    SnackBar();

    void showMessage(std::string message, std::optional<SnackBarAction> action = std::nullopt);
    void dismiss();

    // What a screen reader and a test read.
    bool showing() const { return get_reveal_child(); }
    std::string message() const { return text_.get_text(); }
    bool hasAction() const { return action_.get_visible(); }
    Gtk::Button& actionButton() { return action_; }
    Gtk::Button& closeButton() { return close_; }

  private:
    Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Label text_;
    Gtk::Button action_;
    Gtk::Button close_;
    std::function<void()> runAction_;
    std::unique_ptr<core::Timer> hideTimer_;
};

}  // namespace vorn::ui::kit
