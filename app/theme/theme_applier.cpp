/*
 * Turns the controller's theme mode, the desktop's preference and the chosen language into
 * settings on one GdkScreen. A single CSS provider is attached to that screen once, and a theme
 * change only reloads its contents. The constructor applies both choices before adding listeners,
 * and each listener just runs applyTheme or applyLocale again, which read the current values
 * themselves.
 */
#include "app/theme/theme_applier.h"

#include "app/l10n/supported_locales.h"
#include "app/theme/app_icons.h"
#include "app/theme/gtk_locale.h"

namespace vorn::theme {
namespace {

const AppTheme& themeFor(ThemeMode mode, bool desktopPrefersDark) {
    switch (mode) {
        case ThemeMode::light:
            return AppTheme::light();
        case ThemeMode::dark:
            return AppTheme::dark();
        case ThemeMode::system:
            break;
    }
    return desktopPrefersDark ? AppTheme::dark() : AppTheme::light();
}

}  // namespace

GtkStyleProvider* ThemeApplier::styleProvider() const {
    return reinterpret_cast<GtkStyleProvider*>(styles_.get());
}

ThemeApplier::ThemeApplier(const ThemeController& controller, GtkWidget* window)
    : controller_(controller),
      screen_(static_cast<GdkScreen*>(g_object_ref(gtk_widget_get_screen(window)))),
      styles_(gtk_css_provider_new()) {
    addAppIcons();
    gtk_style_context_add_provider_for_screen(screen_.get(), styleProvider(),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    applyLocale();
    applyTheme();
    themeModeChanges_ = controller_.themeMode().addListener([this] { applyTheme(); });
    // Under system the first applyTheme sees false, so light, while the portal has not answered;
    // this listener brings in dark when the answer arrives.
    desktopChanges_ = desktop_.prefersDark().addListener([this] { applyTheme(); });
    localeChanges_ = controller_.locale().addListener([this] { applyLocale(); });
}

ThemeApplier::~ThemeApplier() {
    gtk_style_context_remove_provider_for_screen(screen_.get(), styleProvider());
}

void ThemeApplier::applyTheme() {
    const AppTheme& next =
        themeFor(controller_.themeMode().value(), desktop_.prefersDark().value());
    // Themes are compared by address. theme_ starts null, so the first call gets past this; going
    // from system to light on a light desktop yields the same object and stops here.
    if (&next == theme_.value()) {
        return;
    }
    // Setting it, even to the value it has, makes GTK parse its whole theme again.
    GtkSettings* settings = gtk_settings_get_for_screen(screen_.get());
    const gboolean dark = next.brightness == Brightness::dark;
    gboolean wasDark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &wasDark, nullptr);
    if (wasDark != dark) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    }
    gtk_css_provider_load_from_data(styles_.get(), next.styleSheet.c_str(), -1, nullptr);
    // Set last, so that listeners of theme() run when GTK already has the new style sheet.
    theme_.set(&next);
}

void ThemeApplier::applyLocale() {
    // A stored code outside the four shows English, so GTK follows English too.
    std::string_view languageCode =
        l10n::resolveSupportedLanguageCode(controller_.locale().value());
    applyGtkLanguage(languageCode);
    applyTextDirection(languageCode);
}

}  // namespace vorn::theme
