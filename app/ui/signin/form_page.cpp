#include "app/ui/signin/form_page.h"

#include <utility>

#include "app/ui/kit/width_cap.h"

namespace vorn::ui {
namespace {

constexpr int kIconSize = 56;
constexpr int kPageMargin = 16;

}  // namespace

FormPage::FormPage(kit::NavigationStack& navigation, const FormPageFace& face,
                   std::function<void()> goBack)
    : kit::Page(navigation, kit::kFormWidth) {
    setTitle(face.title);
    setBack(std::move(goBack));

    icon_.set_from_icon_name(face.iconName, Gtk::ICON_SIZE_DIALOG);
    icon_.set_pixel_size(kIconSize);
    icon_.get_style_context()->add_class("form-icon");
    heading_.set_text(face.heading);
    heading_.get_style_context()->add_class("form-heading");
    heading_.set_line_wrap(true);
    heading_.set_justify(Gtk::JUSTIFY_CENTER);
    explanation_.set_text(face.explanation);
    explanation_.get_style_context()->add_class("dim-label");
    explanation_.set_line_wrap(true);
    explanation_.set_justify(Gtk::JUSTIFY_CENTER);
    explanation_.set_max_width_chars(1);

    error_.get_style_context()->add_class("form-error-box");
    error_.pack_start(*Gtk::manage(new Gtk::Image("dialog-error-symbolic", Gtk::ICON_SIZE_BUTTON)),
                      false, false);
    errorText_.set_xalign(0);
    errorText_.set_line_wrap(true);
    errorText_.set_max_width_chars(1);
    error_.pack_start(errorText_, true, true);
    error_.show_all();
    error_.set_no_show_all(true);
    error_.hide();

    card_.get_style_context()->add_class("form-card");
    card_.set_margin_top(kPageMargin);
    card_.set_margin_bottom(kPageMargin);
    card_.set_margin_start(kPageMargin);
    card_.set_margin_end(kPageMargin);
    card_.pack_start(icon_, false, false);
    card_.pack_start(heading_, false, false);
    card_.pack_start(explanation_, false, false);
    card_.pack_start(error_, false, false);
    card_.pack_start(form_, false, false);
    content().pack_start(kit::capWidth(card_, kit::kSignInCardWidth), false, false);
    show_all();
}

void FormPage::setErrorMessage(const std::string& message) {
    errorText_.set_text(message);
    error_.set_visible(!message.empty());
}

}  // namespace vorn::ui
