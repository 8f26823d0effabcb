#include "app/ui/settings/settings_title_bar.h"

#include <utility>

#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {

SettingsTitleBar::SettingsTitleBar(std::function<void()> back) {
    set_show_close_button(false);
    // GTK picks the "-rtl" variant of the arrow for right-to-left widgets by itself.
    backButton_.set_image_from_icon_name("go-previous-symbolic");
    backButton_.signal_clicked().connect(std::move(back));
    pack_start(backButton_);
    title_.get_style_context()->add_class("title");
    set_custom_title(title_);
    show_all();
}

void SettingsTitleBar::showTexts(const std::string& title) {
    title_.set_text(title);
    kit::nameIconButton(backButton_, kit::texts().back());
}

}  // namespace vorn::ui
