// Checks the locale rules and the title bar's data as plain values: which codes are supported
// and in what order, the fallback, text direction, the language menu and the theme toggle icon.

#include <gtest/gtest.h>

#include <string>

#include "app/l10n/app_localizations.h"
#include "app/l10n/language_menu.h"
#include "app/l10n/supported_locales.h"
#include "app/theme/theme_toggle_icon.h"

namespace {

using namespace vorn::l10n;
using vorn::theme::ThemeMode;
using vorn::theme::themeToggleIconName;

// Drives the locale helpers and the title bar's tables without opening a window. A code is checked
// for support, resolved to a supported one, and the result decides the text direction. The menu
// entries are then compared in order and passed to lookupAppLocalizations, which ties the menu to
// the catalogues that exist.
struct LocaleCase {
    const char* code;
    bool supported;
    const char* resolved;
    bool rightToLeft;
};

// Matching is exact, so "FA" and "fa_IR" resolve to English and not to Persian.
const LocaleCase kLocaleCases[] = {
    {"en", true, "en", false},  {"ar", true, "ar", true},      {"fa", true, "fa", true},
    {"ru", true, "ru", false},  {"de", false, "en", false},    {"", false, "en", false},
    {"FA", false, "en", false}, {"fa_IR", false, "en", false},
};

TEST(SupportedLocalesTest, SupportResolutionAndDirection) {
    for (const auto& locale : kLocaleCases) {
        SCOPED_TRACE(locale.code);
        EXPECT_EQ(isSupportedLanguageCode(locale.code), locale.supported);
        EXPECT_EQ(resolveSupportedLanguageCode(locale.code), locale.resolved);
        // Direction is asked of the resolved code: "fa_IR" becomes "en" and therefore reads left
        // to right.
        EXPECT_EQ(isRightToLeft(resolveSupportedLanguageCode(locale.code)), locale.rightToLeft);
    }
}

TEST(SupportedLocalesTest, OfferedInOrderEnglishFirst) {
    // The length is part of the array type, so adding a language means updating this line before
    // the test compiles.
    EXPECT_EQ(kSupportedLanguageCodes, (std::array<std::string_view, 4>{"en", "ar", "ru", "fa"}));
}

TEST(LanguageMenuTest, EntriesNameEachSupportedLanguageInItsOwnScript) {
    const LanguageMenuEntry expected[] = {
        {"🇺🇸", "English", "en"},
        {"🇸🇦", "العربية", "ar"},
        {"🇷🇺", "Русский", "ru"},
        {"🇮🇷", "فارسی", "fa"},
    };
    // Has to stop the test on a mismatch, because the loop indexes expected by the size of the
    // real menu.
    ASSERT_EQ(std::size(expected), kLanguageMenuEntries.size());
    for (std::size_t i = 0; i < kLanguageMenuEntries.size(); ++i) {
        const auto& entry = kLanguageMenuEntries[i];
        EXPECT_EQ(entry.flag, expected[i].flag);
        EXPECT_EQ(entry.ownName, expected[i].ownName);
        EXPECT_EQ(entry.languageCode, expected[i].languageCode);
        // Every entry must be choosable without hitting the unsupported-locale error.
        EXPECT_EQ(lookupAppLocalizations(entry.languageCode).languageCode(), entry.languageCode);
    }
}

TEST(LanguageMenuTest, ButtonShowsTheCodeInCapitals) {
    EXPECT_EQ(languageMenuButtonLabel("en"), "EN");
    EXPECT_EQ(languageMenuButtonLabel("fa"), "FA");
}

TEST(ThemeToggleIconTest, ShowsLightModeIconOnlyWhileDark) {
    // The icon shows the mode a press leads to, a sun while dark. The system setting gets the same
    // icon as light.
    EXPECT_EQ(themeToggleIconName(ThemeMode::dark), "weather-clear-symbolic");
    EXPECT_EQ(themeToggleIconName(ThemeMode::light), "weather-clear-night-symbolic");
    EXPECT_EQ(themeToggleIconName(ThemeMode::system), "weather-clear-night-symbolic");
}

}  // namespace
