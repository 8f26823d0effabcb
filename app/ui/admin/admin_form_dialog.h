#pragma once

// The dialog of every admin form: a title, a scrolling column of labelled inputs, "Cancel" and
// an accept button that is the default (Enter in a text field accepts). Inputs are found again
// by their label, which is also their accessible name.
#include <gtkmm/box.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/task.h"

namespace vorn::ui {

class AdminFormDialog : public Gtk::Dialog {
  public:
    struct Choice {
        // Empty for the entry that stands for no value.
        std::string id;
        std::string text;
    };

    AdminFormDialog(Gtk::Widget& anyWidgetOfWindow, const std::string& title,
                    const std::string& acceptLabel);

    Gtk::Entry& addText(const std::string& label, const std::string& initial,
                        const std::string& hint = {});
    // A text field for digits; a draft (app/model/admin_drafts.h) parses what it holds. With
    // `readable`, the field's number is said under it as people read it ("10.00 GB"), as typed.
    Gtk::Entry& addNumber(const std::string& label, std::int64_t initial,
                          std::function<std::string(std::int64_t)> readable = {});
    Gtk::Switch& addSwitch(const std::string& label, bool initial);
    // Starts at the entry with `activeId`; with no such entry, nothing is chosen.
    Gtk::ComboBoxText& addChoice(const std::string& label, const std::vector<Choice>& choices,
                                 const std::string& activeId);

    // True when the administrator accepted; the dialog is hidden either way.
    core::Task<bool> run();

    // The input under that label; null when there is none.
    Gtk::Widget* input(const std::string& label) const;

  private:
    void addRow(const std::string& label, Gtk::Widget& input, bool inline_);

    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 10};
    std::vector<std::pair<std::string, Gtk::Widget*>> inputs_;
};

// The field's text without white space at either end.
std::string trimmedText(const Gtk::Entry& entry);
// The id of the chosen entry; nullopt when nothing or the no-value entry is chosen.
std::optional<std::string> chosenId(const Gtk::ComboBoxText& choice);

}  // namespace vorn::ui
