#pragma once

// Rows of the admin lists. Every tab's item is one row of the same pattern (AdminItem): a title,
// the item's lines under it in the secondary colour, the item's controls at the title's end, and
// its labelled actions side by side at the end of the item; the audit log's entries are rows that
// expand to show more lines, with the same title and lines.
#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>

#include <functional>
#include <string>
#include <vector>

namespace vorn::ui {

struct AdminItem {
    std::string title;
    // A long identifier as the title: cut in the middle, the whole in its tooltip.
    bool titleIsId = false;
    // Each line is one or more texts side by side ("Down: 1.50 KB", "Up: 512 B").
    std::vector<std::vector<std::string>> lines;
    // Managed widgets: switches and icon buttons at the title's end.
    std::vector<Gtk::Widget*> controls;
    // Managed labelled buttons, side by side at the item's end.
    std::vector<Gtk::Widget*> actions;
};

// Managed; owned by the list it is added to.
Gtk::ListBoxRow& makeItemRow(const AdminItem& item);
// Managed; a switch with its visible label before it.
Gtk::Widget& makeLabelledSwitch(const std::string& label, bool active, std::function<void()> flip);
// Managed; a labelled button with an icon. `destructive` draws the icon red.
Gtk::Button& makeActionButton(const std::string& label, const std::string& icon,
                              std::function<void()> press, bool destructive = false);

// Managed; `lines` are shown, one per row, while it is expanded.
Gtk::ListBoxRow& makeExpanderRow(const std::string& title, const std::string& subtitle,
                                 const std::vector<std::string>& lines);

// Removes (and so destroys) every row of `list`.
void clearList(Gtk::Container& list);

// Managed. `destructive` draws the icon red.
Gtk::Button& makeIconButton(const std::string& icon, const std::string& name,
                            std::function<void()> press, bool destructive = false);

}  // namespace vorn::ui
