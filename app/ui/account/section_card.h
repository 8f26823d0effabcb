#pragma once

// The account page's cards: a title with its icon in a small rounded square at the leading end,
// and a body below whose content the page replaces whenever what it shows changes. The helpers
// below make the pieces the page puts in a body; each returns a managed widget.
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

namespace vorn::ui::account {

class SectionCard : public Gtk::Box {
  public:
    SectionCard(const char* iconName, std::string title);

    void setTitle(const std::string& title) { title_.set_text(title); }
    // Empties the body; the page then adds the current content.
    Gtk::Box& clearedBody();
    Gtk::Box& body() { return body_; }

  private:
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 10};
    Gtk::Image icon_;
    Gtk::Label title_;
    Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 8};
};

// The label in four parts of the width at the leading end, the value right-aligned (toward the
// trailing end) in the other six.
Gtk::Widget& infoRow(const std::string& label, const std::string& value);
// A message in the error colour.
Gtk::Widget& errorText(const std::string& message);
// A plain line of text.
Gtk::Widget& plainText(const std::string& text, const char* styleClass = nullptr);
// A progress spinner, centred.
Gtk::Widget& busySpinner();
// Puts a spinner into `body` while `loading`, else the error when there is one; true when it
// put either, and the section shows nothing else.
bool showLoadState(Gtk::Box& body, bool loading, const std::optional<std::string>& error);
// An icon, a label and a bold value, one figure of a traffic card.
Gtk::Widget& figureTile(const char* iconName, const std::string& label, const std::string& value);
// A pill-shaped label.
Gtk::Widget& chip(const std::string& text);

}  // namespace vorn::ui::account
