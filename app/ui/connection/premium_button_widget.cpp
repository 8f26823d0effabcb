/*
 * Builds the button from a star icon and a translated label, and hands each click to a coroutine
 * run in the widget's task scope. One refresh sets the label at construction and again after a
 * locale change, so the text follows the language without the button being rebuilt.
 */
#include "app/ui/connection/premium_button_widget.h"

#include "app/core/settings.h"
#include "app/providers/browser_link.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {

PremiumButtonWidget::PremiumButtonWidget() {
    get_style_context()->add_class("premium-button");
    get_style_context()->add_class("suggested-action");
    icon_.set_from_icon_name("starred-symbolic", Gtk::ICON_SIZE_BUTTON);
    content_.set_halign(Gtk::ALIGN_CENTER);
    content_.pack_start(icon_, false, false);
    content_.pack_start(label_, false, false);
    add(content_);
    refresh();
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
    show_all();
}

void PremiumButtonWidget::refresh() {
    label_.set_text(kit::texts().getPremium());
}

void PremiumButtonWidget::on_clicked() {
    // The coroutine is static and keeps no pointer to the button.
    scope_.spawn(openChat());
}

core::Task<void> PremiumButtonWidget::openChat() {
    // A browser that cannot be started leaves the page as it is.
    co_await openInBrowser(core::appSettings().telegramUrl);
}

}  // namespace vorn::ui
