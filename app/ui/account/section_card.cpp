/*
 * Builds the titled cards and the small widgets that fill them. A section's body goes through
 * showLoadState() first, and gets its rows, tiles or texts only when that returns false. The
 * helpers return managed widgets that have no parent yet, so a container has to take each one
 * over. They also show what they return, because content added to a body later is not reached by
 * an earlier show_all().
 */
#include "app/ui/account/section_card.h"

#include <gtkmm/grid.h>
#include <gtkmm/spinner.h>

#include <utility>

namespace vorn::ui::account {
namespace {

// Columns of infoRow()'s grid, ten in all with a gap of 8 between neighbours. In a row 472 pixels
// wide the nine gaps take 72 and each column gets 40, so the label has 4 * 40 + 3 * 8 = 184 pixels
// and the value 6 * 40 + 5 * 8 = 280.
constexpr int kLabelParts = 4;
constexpr int kValueParts = 6;

// The label comes back hidden, so the caller shows it, alone or with its row. Breaking inside a
// word where no other break fits lets a long unbroken value wrap instead of widening the card.
Gtk::Label& managedLabel(const std::string& text) {
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    label->set_xalign(0.0F);
    label->set_halign(Gtk::ALIGN_START);
    return *label;
}

}  // namespace

SectionCard::SectionCard(const char* iconName, std::string title)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12) {
    get_style_context()->add_class("section-card");
    icon_.set_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
    icon_.get_style_context()->add_class("section-icon");
    icon_.set_valign(Gtk::ALIGN_CENTER);
    title_.set_text(std::move(title));
    title_.get_style_context()->add_class("section-title");
    title_.set_xalign(0.0F);
    title_.set_line_wrap(true);
    header_.pack_start(icon_, false, false);
    header_.pack_start(title_, true, true);
    pack_start(header_, false, false);
    pack_start(body_, false, false);
}

Gtk::Box& SectionCard::clearedBody() {
    for (Gtk::Widget* child : body_.get_children()) {
        body_.remove(*child);
        delete child;
    }
    return body_;
}

Gtk::Widget& infoRow(const std::string& label, const std::string& value) {
    auto* row = Gtk::manage(new Gtk::Grid());
    row->set_column_homogeneous(true);
    row->set_column_spacing(8);
    Gtk::Label& name = managedLabel(label);
    name.get_style_context()->add_class("info-label");
    Gtk::Label& shown = managedLabel(value);
    // Replaces the leading alignment from managedLabel(). Justification is needed as well: it
    // lines up the separate lines of a value that wraps.
    shown.set_xalign(1.0F);
    shown.set_halign(Gtk::ALIGN_END);
    shown.set_justify(Gtk::JUSTIFY_RIGHT);
    shown.set_selectable(true);
    // Must follow set_selectable(true), which makes the label focusable. Values thus stay out of
    // the Tab order.
    shown.set_can_focus(false);
    row->attach(name, 0, 0, kLabelParts, 1);
    row->attach(shown, kLabelParts, 0, kValueParts, 1);
    row->show_all();
    return *row;
}

// Loading wins over an error, so a message left from the last load does not stand beside the
// spinner of the next. It adds to `body` without emptying it.
bool showLoadState(Gtk::Box& body, bool loading, const std::optional<std::string>& error) {
    if (loading) {
        body.pack_start(busySpinner(), false, false);
        return true;
    }
    if (error) {
        body.pack_start(errorText(*error), false, false);
        return true;
    }
    return false;
}

Gtk::Widget& errorText(const std::string& message) {
    return plainText(message, "section-error");
}

Gtk::Widget& plainText(const std::string& text, const char* styleClass) {
    Gtk::Label& label = managedLabel(text);
    if (styleClass != nullptr) {
        label.get_style_context()->add_class(styleClass);
    }
    label.show();
    return label;
}

Gtk::Widget& busySpinner() {
    auto* spinner = Gtk::manage(new Gtk::Spinner());
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_size_request(24, 24);
    spinner->start();
    spinner->show();
    return *spinner;
}

Gtk::Widget& figureTile(const char* iconName, const std::string& label, const std::string& value) {
    auto* tile = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    tile->get_style_context()->add_class("figure-tile");
    tile->pack_start(*Gtk::manage(new Gtk::Image(iconName, Gtk::ICON_SIZE_LARGE_TOOLBAR)), false,
                     false);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    texts->pack_start(managedLabel(label), false, false);
    Gtk::Label& amount = managedLabel(value);
    amount.get_style_context()->add_class("figure-value");
    texts->pack_start(amount, false, false);
    tile->pack_start(*texts, true, true);
    tile->show_all();
    return *tile;
}

Gtk::Widget& chip(const std::string& text) {
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->get_style_context()->add_class("chip");
    label->show();
    return *label;
}

}  // namespace vorn::ui::account
