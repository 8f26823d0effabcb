#include "app/ui/kit/form_field.h"

#include "app/ui/kit/icon_button_name.h"

namespace vorn::ui::kit {

FormField::FormField(const std::string& label, const char* iconName,
                     std::optional<std::string> showSecret)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4) {
    label_.set_text_with_mnemonic(label);
    label_.set_mnemonic_widget(entry_);
    label_.set_xalign(0);
    // Said when the field takes the focus, also by readers that do not follow the label.
    entry_.get_accessible()->set_name(label_.get_text());
    entry_.set_icon_from_icon_name(iconName);
    entry_.set_hexpand(true);
    row_.pack_start(entry_, true, true);
    if (showSecret) {
        entry_.set_visibility(false);
        // A button of its own rather than an icon inside the entry: entry icons are out of
        // reach for the keyboard and for screen readers.
        row_.get_style_context()->add_class("linked");
        showSecret_.set_image_from_icon_name("view-reveal-symbolic");
        nameIconButton(showSecret_, *showSecret);
        showSecret_.signal_toggled().connect([this] {
            const bool shown = showSecret_.get_active();
            entry_.set_visibility(shown);
            showSecret_.set_image_from_icon_name(shown ? "view-conceal-symbolic"
                                                       : "view-reveal-symbolic");
        });
        row_.pack_start(showSecret_, false, false);
    }
    message_.get_style_context()->add_class("field-error");
    message_.set_xalign(0);
    message_.set_line_wrap(true);
    message_.set_no_show_all(true);
    pack_start(label_, false, false);
    pack_start(row_, false, false);
    pack_start(message_, false, false);
    show_all();
}

void FormField::setMessage(const std::string& message) {
    message_.set_text(message);
    message_.set_visible(!message.empty());
}

bool FormField::check(const std::optional<std::string>& problem) {
    setMessage(problem.value_or(""));
    return !problem;
}

}  // namespace vorn::ui::kit
