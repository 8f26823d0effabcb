/*
 * Holds the theme mode and language as observable values and mirrors them in a preferences store
 * under two text keys. Loading runs from the store to the values, the setters from the values to
 * the store. The words storedTextOf writes must stay in step with themeModeFromStoredText, which
 * knows "dark" and "light" and lets "system" fall through to its default.
 */
#include "app/theme/theme_controller.h"

#include <optional>
#include <string_view>
#include <utility>

namespace vorn::theme {
namespace {

constexpr std::string_view kThemeModeKey = "theme_mode";
constexpr std::string_view kLanguageCodeKey = "language_code";

// A choice stored as another kind of value is no choice at all: it reads like a missing key.
std::optional<std::string> storedText(const platform::PreferencesStore& store,
                                      std::string_view key) {
    try {
        return store.getString(key);
    } catch (const platform::PreferenceTypeError&) {
        return std::nullopt;
    }
}

ThemeMode themeModeFromStoredText(const std::optional<std::string>& text) {
    if (text == "dark") {
        return ThemeMode::dark;
    }
    if (text == "light") {
        return ThemeMode::light;
    }
    return ThemeMode::system;
}

std::string_view storedTextOf(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::dark:
            return "dark";
        case ThemeMode::light:
            return "light";
        case ThemeMode::system:
            break;
    }
    return "system";
}

}  // namespace

ThemeController& ThemeController::instance() {
    static ThemeController controller(platform::PreferencesStore::shared());
    return controller;
}

ThemeController::ThemeController(platform::PreferencesStore& store) : store_(store) {}

core::Task<> ThemeController::loadTheme() {
    // Both keys are read before either value is set, so a store that throws leaves mode and
    // language as they were and no listener sees half a load.
    ThemeMode mode = themeModeFromStoredText(storedText(store_, kThemeModeKey));
    std::string languageCode = storedText(store_, kLanguageCodeKey).value_or("en");
    themeMode_.set(mode);
    locale_.set(std::move(languageCode));
    co_return;
}

core::Task<> ThemeController::setThemeMode(ThemeMode mode) {
    themeMode_.set(mode);
    store_.setString(kThemeModeKey, storedTextOf(mode));
    co_return;
}

core::Task<> ThemeController::toggleTheme() {
    // Going through setThemeMode gives a toggle the same notification and storing as a direct
    // choice.
    co_await setThemeMode(themeMode_.value() == ThemeMode::dark ? ThemeMode::light
                                                                : ThemeMode::dark);
}

core::Task<> ThemeController::changeLanguage(std::string languageCode) {
    locale_.set(languageCode);
    store_.setString(kLanguageCodeKey, languageCode);
    co_return;
}

}  // namespace vorn::theme
