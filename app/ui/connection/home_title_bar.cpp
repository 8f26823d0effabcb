#include "app/ui/connection/home_title_bar.h"

#include <gtkmm/box.h>
#include <gtkmm/modelbutton.h>
#include <gtkmm/separator.h>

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
                           std::function<void()> openSettings, MenuActions menuActions) {
    page.titleBar().get_style_context()->add_class("home-title-bar");

    // The primary menu has the menu icon; this one shows the sidebar that the drawer becomes on
    // a wide window.
    drawerButton_.set_image_from_icon_name("sidebar-show-symbolic");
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
    fillPrimaryMenu(std::move(menuActions));
    // Packed from the trailing end: the primary menu is the last one, the theme button before it.
    page.addTrailing(primaryButton_);
    page.addTrailing(themeButton_);
    page.addTrailing(languageButton_);
    page.addTrailing(settingsButton_);

    showChoices();
    localeChanges_ = themes().locale().addListener([this] { showChoices(); });
    themeModeChanges_ = themes().themeMode().addListener([this] { showChoices(); });
    settingsButton_.show_all();
    languageButton_.show_all();
    themeButton_.show_all();
    primaryButton_.show_all();
}

void HomeTitleBar::fillPrimaryMenu(MenuActions actions) {
    primaryButton_.set_image_from_icon_name("open-menu-symbolic");
    auto* entries = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    entries->set_margin_top(6);
    entries->set_margin_bottom(6);
    entries->set_margin_start(6);
    entries->set_margin_end(6);
    const auto add = [entries](Gtk::ModelButton& entry, std::function<void()> action) {
        entry.signal_clicked().connect(std::move(action));
        entries->pack_start(entry, false, false);
    };
    add(copyDiagnostics_, std::move(actions.copyDiagnostics));
    add(saveDiagnostics_, std::move(actions.saveDiagnostics));
    entries->pack_start(*Gtk::manage(new Gtk::Separator()), false, false, 4);
    add(shortcuts_, std::move(actions.showShortcuts));
    add(about_, std::move(actions.showAbout));
    entries->show_all();
    primaryMenu_.add(*entries);
    primaryButton_.set_popover(primaryMenu_);
}

void HomeTitleBar::showChoices() {
    const auto& texts = kit::texts();
    kit::nameIconButton(drawerButton_, texts.menu());
    kit::nameIconButton(settingsButton_, texts.settings());
    kit::nameIconButton(languageButton_, texts.language());
    kit::nameIconButton(themeButton_, texts.theme());
    kit::nameIconButton(primaryButton_, texts.mainMenu());
    copyDiagnostics_.property_text() = texts.copyDiagnostics();
    saveDiagnostics_.property_text() = texts.saveDiagnostics();
    shortcuts_.property_text() = texts.keyboardShortcuts();
    about_.property_text() = texts.aboutApp();
    languageCode_.set_text(l10n::languageMenuButtonLabel(
        l10n::resolveSupportedLanguageCode(themes().locale().value())));
    themeIcon_.set_from_icon_name(
        std::string(theme::themeToggleIconName(themes().themeMode().value())),
        Gtk::ICON_SIZE_BUTTON);
}

}  // namespace vorn::ui
