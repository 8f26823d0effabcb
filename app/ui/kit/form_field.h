#pragma once

// A text field of a form: its label above it (also its accessible name, and a mnemonic when the
// text has one), the entry with an icon at the leading end, for a secret a toggle beside it that
// shows the text, and under it the message that validation or the service left for the field.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>

#include <optional>
#include <string>

namespace vorn::ui::kit {

class FormField : public Gtk::Box {
  public:
    // `showSecret` names the toggle of a secret field; a field without it shows its text.
    FormField(const std::string& label, const char* iconName,
              std::optional<std::string> showSecret = std::nullopt);

    Gtk::Entry& entry() { return entry_; }
    std::string text() const { return entry_.get_text().raw(); }
    // Part of the field only when it is secret.
    Gtk::ToggleButton& showSecretButton() { return showSecret_; }
    bool obscured() const { return !entry_.get_visibility(); }

    // Empty hides the message.
    void setMessage(const std::string& message);
    std::string message() const { return message_.get_visible() ? message_.get_text() : ""; }
    // Sets the message when there is one and clears it otherwise; true when the text passed.
    bool check(const std::optional<std::string>& problem);

  private:
    Gtk::Label label_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Entry entry_;
    Gtk::ToggleButton showSecret_;
    Gtk::Label message_;
};

}  // namespace vorn::ui::kit
