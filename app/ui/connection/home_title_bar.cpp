#include "app/ui/connection/home_title_bar.h"

#include <gtkmm/box.h>
#include <gtkmm/modelbutton.h>

#include <string>
#include <utility>

#include "app/core/task_scope.h"
#include "app/l10n/language_menu.h"
#include "app/l10n/supported_locales.h"
#include "app/theme/theme_controller.h"
#include "app/theme/theme_toggle_icon.h"
#include "app/ui/kit/button_face.h"
#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

theme::ThemeController& themes() {
    return theme::ThemeController::instance();
}

}  // namespace

HomeTitleBar::HomeTitleBar(kit::Page& page, std::function<void()> openDrawer,
                           std::function<void()> openSettings) {
    page.titleBar().get_style_context()->add_class("home-title-bar");

    drawerButton_.set_image_from_icon_name("open-menu-symbolic");
    drawerButton_.signal_clicked().connect(std::move(openDrawer));
    // The page shows it only while the drawer has entries.
    drawerButton_.set_no_show_all(true);
    page.addLeading(drawerButton_);

    page.setTitle("Vorn-VPN");
    page.title().get_style_context()->add_class("home-title");

    settingsButton_.set_image_from_icon_name("emblem-system-symbolic");
    settingsButton_.signal_clicked().connect(std::move(openSettings));

    auto* languageFace =
        Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, kit::kIconLabelSpacing));
    languageFace->pack_start(*Gtk::manage(new Gtk::Image(std::string(l10n::kLanguageMenuIconName),
                                                         Gtk::ICON_SIZE_BUTTON)),
                             false, false);
    languageFace->pack_start(languageCode_, false, false);
    languageButton_.add(*languageFace);
    auto* entries = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    entries->set_margin_top(6);
    entries->set_margin_bottom(6);
    for (const l10n::LanguageMenuEntry& entry : l10n::kLanguageMenuEntries) {
        auto* choice = Gtk::manage(new Gtk::ModelButton());
        choice->property_text() = std::string(entry.flag) + "  " + std::string(entry.ownName);
        const std::string code(entry.languageCode);
        choice->signal_clicked().connect([code] { core::spawn(themes().changeLanguage(code)); });
        entries->pack_start(*choice, false, false);
    }
    entries->show_all();
    languageMenu_.add(*entries);
    languageButton_.set_popover(languageMenu_);

    themeButton_.add(themeIcon_);
    themeButton_.signal_clicked().connect([] { core::spawn(themes().toggleTheme()); });
    // Packed from the trailing end: the theme button is the last one.
    page.addTrailing(themeButton_);
    page.addTrailing(languageButton_);
    page.addTrailing(settingsButton_);

    showChoices();
    localeChanges_ = themes().locale().addListener([this] { showChoices(); });
    themeModeChanges_ = themes().themeMode().addListener([this] { showChoices(); });
    settingsButton_.show_all();
    languageButton_.show_all();
    themeButton_.show_all();
}

void HomeTitleBar::showChoices() {
    const auto& texts = kit::texts();
    kit::nameIconButton(drawerButton_, texts.menu());
    kit::nameIconButton(settingsButton_, texts.settings());
    kit::nameIconButton(languageButton_, texts.language());
    kit::nameIconButton(themeButton_, texts.theme());
    languageCode_.set_text(l10n::languageMenuButtonLabel(
        l10n::resolveSupportedLanguageCode(themes().locale().value())));
    themeIcon_.set_from_icon_name(
        std::string(theme::themeToggleIconName(themes().themeMode().value())),
        Gtk::ICON_SIZE_BUTTON);
}

}  // namespace vorn::ui
