#include "app/ui/connection/home_drawer_panel.h"

#include <gtkmm/image.h>

#include <algorithm>
#include <utility>

#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

// A drawer entry: its icon, then its text, at the leading side.
void fillEntry(Gtk::Button& entry, const char* iconName, Gtk::Label& text) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
    row->pack_start(*Gtk::manage(new Gtk::Image(iconName, Gtk::ICON_SIZE_BUTTON)), false, false);
    text.set_xalign(0);
    row->pack_start(text, true, true);
    entry.add(*row);
    entry.set_relief(Gtk::RELIEF_NONE);
    entry.get_style_context()->add_class("drawer-entry");
    entry.show_all();
}

bool isFor(DrawerEntry::Audience audience, bool isAuthenticated, bool isAdministrator) {
    switch (audience) {
        case DrawerEntry::Audience::signedIn:
            return isAuthenticated;
        case DrawerEntry::Audience::administrator:
            return isAuthenticated && isAdministrator;
        case DrawerEntry::Audience::signedOut:
            return !isAuthenticated;
    }
    return false;
}

}  // namespace

HomeDrawerPanel::HomeDrawerPanel(std::vector<DrawerEntry> entries)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4) {
    auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    header->get_style_context()->add_class("drawer-header");
    auto* mark = Gtk::manage(new Gtk::Image("security-high-symbolic", Gtk::ICON_SIZE_DND));
    mark->get_style_context()->add_class("app-mark");
    header->pack_start(*mark, false, false);
    name_.set_text("Vorn-VPN");
    name_.get_style_context()->add_class("drawer-app-name");
    header->pack_start(name_, false, false);
    pack_start(*header, false, false);
    header->show_all();

    for (DrawerEntry& entry : entries) {
        auto row = std::make_unique<Row>(Row{std::move(entry), {}, {}});
        fillEntry(row->button, row->entry.iconName, row->label);
        row->button.signal_clicked().connect([activate = row->entry.activate] { activate(); });
        // Shown by the sign-in state alone, never by a show_all() of the page around it.
        row->button.set_no_show_all(true);
        pack_start(row->button, false, false);
        rows_.push_back(std::move(row));
    }
    show();
}

void HomeDrawerPanel::refresh(bool isAuthenticated, bool isAdministrator) {
    for (auto& row : rows_) {
        row->label.set_text(kit::texts().text(row->entry.text));
        row->button.set_visible(isFor(row->entry.audience, isAuthenticated, isAdministrator));
    }
}

bool HomeDrawerPanel::hasEntries() const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const auto& row) { return row->button.get_visible(); });
}

Gtk::Button* HomeDrawerPanel::entry(l10n::TextKey text) {
    for (auto& row : rows_) {
        if (row->entry.text == text) {
            return &row->button;
        }
    }
    return nullptr;
}

}  // namespace vorn::ui
