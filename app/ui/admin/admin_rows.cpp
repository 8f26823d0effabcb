#include "app/ui/admin/admin_rows.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>
#include <handy.h>

#include <utility>

#include "app/ui/kit/icon_button_name.h"

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui {
namespace {

constexpr int kLineSpacing = 2;
constexpr int kPartSpacing = 16;
constexpr int kControlSpacing = 6;

// Managed; one text of an item's lines, cut with an ellipsis when the row is narrow.
Gtk::Label& makeLinePart(const std::string& text) {
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->get_style_context()->add_class("dim-label");
    label->get_style_context()->add_class("admin-item-lines");
    return *label;
}

Gtk::Box& makeLine(const std::vector<std::string>& parts) {
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, kPartSpacing));
    for (const std::string& part : parts) {
        line->pack_start(makeLinePart(part), false, false);
    }
    return *line;
}

// The buttons keep their own width, together at the item's end.
Gtk::Box& makeActions(const std::vector<Gtk::Widget*>& actions) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, kControlSpacing));
    box->set_halign(Gtk::ALIGN_END);
    for (Gtk::Widget* action : actions) {
        box->pack_start(*action, false, false);
    }
    return *box;
}

}  // namespace

Gtk::ListBoxRow& makeItemRow(const AdminItem& item) {
    auto* row = Gtk::manage(new Gtk::ListBoxRow());
    row->set_activatable(false);
    row->set_can_focus(false);
    auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, kControlSpacing));
    body->get_style_context()->add_class("admin-item");

    auto* top = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, kLineSpacing));
    auto* title = Gtk::manage(new Gtk::Label(item.title));
    title->set_xalign(0);
    title->get_style_context()->add_class("admin-item-title");
    if (item.titleIsId) {
        // Its start and end tell one identifier from another.
        title->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
        title->set_tooltip_text(item.title);
    } else {
        title->set_ellipsize(Pango::ELLIPSIZE_END);
    }
    texts->pack_start(*title, false, false);
    for (const std::vector<std::string>& line : item.lines) {
        texts->pack_start(makeLine(line), false, false);
    }
    top->pack_start(*texts, true, true);
    if (!item.controls.empty()) {
        auto* controls = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, kControlSpacing));
        controls->set_valign(Gtk::ALIGN_CENTER);
        for (Gtk::Widget* control : item.controls) {
            control->set_valign(Gtk::ALIGN_CENTER);
            controls->pack_start(*control, false, false);
        }
        top->pack_start(*controls, false, false);
    }
    body->pack_start(*top, false, false);
    if (!item.actions.empty()) {
        body->pack_start(makeActions(item.actions), false, false);
    }
    row->add(*body);
    return *row;
}

Gtk::Widget& makeLabelledSwitch(const std::string& label, bool active, std::function<void()> flip) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, kControlSpacing));
    auto* text = Gtk::manage(new Gtk::Label(label));
    text->get_style_context()->add_class("dim-label");
    auto* toggle = Gtk::manage(new Gtk::Switch());
    toggle->set_active(active);
    toggle->set_valign(Gtk::ALIGN_CENTER);
    toggle->get_accessible()->set_name(label);
    // The switch keeps showing the service's state until the reload after the flip.
    toggle->signal_state_set().connect(
        [flip = std::move(flip)](bool) {
            flip();
            return true;
        },
        false);
    text->set_mnemonic_widget(*toggle);
    box->pack_start(*text, false, false);
    box->pack_start(*toggle, false, false);
    return *box;
}

Gtk::Button& makeActionButton(const std::string& label, const std::string& icon,
                              std::function<void()> press, bool destructive) {
    auto* button = Gtk::manage(new Gtk::Button(label));
    auto* image = Gtk::manage(new Gtk::Image());
    image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    if (destructive) {
        image->get_style_context()->add_class("destructive-icon");
    }
    button->set_image(*image);
    button->set_always_show_image(true);
    button->signal_clicked().connect(std::move(press));
    return *button;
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
        // Lets a value be marked and copied out of the line.
        label->set_selectable(true);
        label->set_margin_start(12);
        label->set_margin_end(12);
        label->set_margin_top(6);
        label->set_margin_bottom(6);
        // GTK 3 widgets start hidden, and expanding the row would not reveal a label that is
        // itself hidden.
        label->show();
        // An expander row shows what it holds only while expanded.
        gtk_container_add(GTK_CONTAINER(row), GTK_WIDGET(label->gobj()));
    }
    return *Gtk::manage(Glib::wrap(GTK_LIST_BOX_ROW(row)));
}

void clearList(Gtk::Container& list) {
    // get_children() returns a vector of its own, so removing rows does not disturb the loop.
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
    // `press` lives in the button's signal until the button is destroyed, so whatever it captures
    // by pointer, such as a page's `this`, must last as long.
    button->signal_clicked().connect(std::move(press));
    return *button;
}

}  // namespace vorn::ui
