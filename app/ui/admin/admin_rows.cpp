#include "app/ui/admin/admin_rows.h"

#include <gtkmm/label.h>
#include <handy.h>

#include <utility>

#include "app/ui/kit/icon_button_name.h"

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui {

Gtk::ListBoxRow& makeActionRow(const std::string& title, const std::string& subtitle) {
    GtkWidget* row = hdy_action_row_new();
    hdy_preferences_row_set_title(HDY_PREFERENCES_ROW(row), title.c_str());
    hdy_action_row_set_subtitle(HDY_ACTION_ROW(row), subtitle.c_str());
    return *Gtk::manage(Glib::wrap(GTK_LIST_BOX_ROW(row)));
}

void addSuffix(Gtk::ListBoxRow& actionRow, Gtk::Widget& control) {
    control.set_valign(Gtk::ALIGN_CENTER);
    // What a libhandy action row holds beyond its title goes at its end.
    actionRow.add(control);
}

Gtk::ListBoxRow& makeExpanderRow(const std::string& title, const std::string& subtitle,
                                 const std::vector<std::string>& lines) {
    GtkWidget* row = hdy_expander_row_new();
    hdy_preferences_row_set_title(HDY_PREFERENCES_ROW(row), title.c_str());
    hdy_expander_row_set_subtitle(HDY_EXPANDER_ROW(row), subtitle.c_str());
    for (const std::string& line : lines) {
        auto* label = Gtk::manage(new Gtk::Label(line));
        label->set_xalign(0);
        label->set_line_wrap(true);
        label->set_selectable(true);
        label->set_margin_start(12);
        label->set_margin_end(12);
        label->set_margin_top(6);
        label->set_margin_bottom(6);
        label->show();
        // An expander row shows what it holds only while expanded.
        gtk_container_add(GTK_CONTAINER(row), GTK_WIDGET(label->gobj()));
    }
    return *Gtk::manage(Glib::wrap(GTK_LIST_BOX_ROW(row)));
}

Gtk::Label& makeCardLine(const std::string& text) {
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    return *label;
}

Gtk::Label& makeIdLine(const std::string& id) {
    Gtk::Label& label = makeCardLine(id);
    label.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    label.set_tooltip_text(id);
    return label;
}

void clearList(Gtk::Container& list) {
    for (Gtk::Widget* row : list.get_children()) {
        list.remove(*row);
    }
}

Gtk::Button& makeIconButton(const std::string& icon, const std::string& name,
                            std::function<void()> press, bool destructive) {
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_image_from_icon_name(icon);
    button->set_relief(Gtk::RELIEF_NONE);
    if (destructive) {
        button->get_style_context()->add_class("destructive-icon");
    }
    kit::nameIconButton(*button, name);
    button->signal_clicked().connect(std::move(press));
    return *button;
}

}  // namespace vorn::ui
