#pragma once

#include <array>
#include <string_view>

namespace vorn::l10n {

// The locales the app offers, in the order the app root lists them; the first is the fallback.
inline constexpr std::array<std::string_view, 4> kSupportedLanguageCodes{"en", "ar", "ru", "fa"};

bool isSupportedLanguageCode(std::string_view languageCode);

// A stored language code outside the supported four (German, a typo, an empty text) shows the
// first supported locale, English.
std::string_view resolveSupportedLanguageCode(std::string_view languageCode);

// Arabic and Persian lay out right to left; every other code left to right.
bool isRightToLeft(std::string_view languageCode);

}  // namespace vorn::l10n
