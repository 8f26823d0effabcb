#pragma once

// Rows of the admin lists, built on libhandy's list rows: a row with a title, a subtitle and
// controls at its end; a row that expands to show more lines; and the icon buttons they carry.
#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>

#include <functional>
#include <string>

namespace vorn::ui {

// Managed; owned by the list it is added to.
Gtk::ListBoxRow& makeActionRow(const std::string& title, const std::string& subtitle);
void addSuffix(Gtk::ListBoxRow& actionRow, Gtk::Widget& control);

// Managed; `lines` are shown, one per row, while it is expanded.
Gtk::ListBoxRow& makeExpanderRow(const std::string& title, const std::string& subtitle,
                                 const std::vector<std::string>& lines);

// Managed; one line of text on a card, cut with an ellipsis when the card is narrow.
Gtk::Label& makeCardLine(const std::string& text);
// Managed; a long identifier on a card: cut in the middle, where its start and end still tell
// one from another, with the whole value in its tooltip.
Gtk::Label& makeIdLine(const std::string& id);

// Removes (and so destroys) every row of `list`.
void clearList(Gtk::Container& list);

// Managed. `destructive` draws the icon red.
Gtk::Button& makeIconButton(const std::string& icon, const std::string& name,
                            std::function<void()> press, bool destructive = false);

}  // namespace vorn::ui
