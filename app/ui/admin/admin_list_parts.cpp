#include "app/ui/admin/admin_list_parts.h"

#include <glibmm/main.h>

#include <utility>

#include "app/core/text.h"
#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr unsigned kPulseInterval = 120;

}  // namespace

AdminSearchRow::AdminSearchRow(const std::string& hint, const std::string& buttonLabel,
                               const std::string& buttonIcon, std::function<void()> submit,
                               std::function<void()> press)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
    field_.set_placeholder_text(hint);
    // The placeholder vanishes as soon as text is typed, so the hint is given to assistive tools
    // as the field's name too.
    field_.get_accessible()->set_name(hint);
    field_.signal_activate().connect(std::move(submit));
    button_.set_label(buttonLabel);
    button_.set_image_from_icon_name(buttonIcon);
    button_.set_always_show_image(true);
    button_.signal_clicked().connect(std::move(press));
    pack_start(field_, true, true);
    pack_start(button_, false, false);
}

std::string AdminSearchRow::text() const {
    return field_.get_text().raw();
}

AdminLoadingBar::AdminLoadingBar() {
    get_style_context()->add_class("admin-loading");
    set_pulse_step(0.1);
    // A page's show_all() passes over the bar because of this, so it stays hidden until
    // setLoading(true).
    set_no_show_all(true);
}

AdminLoadingBar::~AdminLoadingBar() {
    // The timer's lambda holds `this`, so it must end with the bar.
    pulse_.disconnect();
}

void AdminLoadingBar::setLoading(bool loading) {
    pulse_.disconnect();
    set_visible(loading);
    if (loading) {
        pulse();
        pulse_ = Glib::signal_timeout().connect(
            [this] {
                pulse();
                return true;
            },
            kPulseInterval);
    } else {
        // Hidden in activity mode, the bar would keep GTK's frame callback running.
        set_fraction(0);
    }
}

AdminPager::AdminPager(std::function<void(std::int64_t page)> load)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {
    const auto& texts = kit::texts();
    previous_.set_image_from_icon_name("go-previous-symbolic");
    kit::nameIconButton(previous_, texts.previousPage());
    next_.set_image_from_icon_name("go-next-symbolic");
    kit::nameIconButton(next_, texts.nextPage());
    previous_.signal_clicked().connect([this, load] { load(currentPage_ - 1); });
    next_.signal_clicked().connect([this, load] { load(currentPage_ + 1); });
    set_halign(Gtk::ALIGN_CENTER);
    pack_start(previous_, false, false);
    pack_start(position_, false, false);
    pack_start(next_, false, false);
    // Shown only where there is another page to go to.
    set_no_show_all(true);
    previous_.show();
    position_.show();
    next_.show();
    setPages(1, 1);
}

void AdminPager::setPages(std::int64_t currentPage, std::int64_t lastPage) {
    currentPage_ = currentPage;
    position_.set_text(
        core::leftToRight(std::to_string(currentPage) + " / " + std::to_string(lastPage)));
    previous_.set_sensitive(currentPage >= 2);
    next_.set_sensitive(currentPage < lastPage);
    set_visible(lastPage > 1 || currentPage > 1);
}

}  // namespace vorn::ui
