#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vorn::l10n {

// One entry of the title bar's language menu. Each language is named in its own script, so a
// user who landed in a language they cannot read still finds theirs.
struct LanguageMenuEntry {
    std::string_view flag;
    std::string_view ownName;
    std::string_view languageCode;
};

inline constexpr std::array<LanguageMenuEntry, 4> kLanguageMenuEntries{{
    {"🇺🇸", "English", "en"},
    {"🇸🇦", "العربية", "ar"},
    {"🇷🇺", "Русский", "ru"},
    {"🇮🇷", "فارسی", "fa"},
}};

// A plain globe of the app's own (app/theme/icons): Adwaita's only globe is a web browser's.
inline constexpr std::string_view kLanguageMenuIconName = "vorn-globe-symbolic";

// The menu button's text beside the globe: the current language code in capitals, e.g. "EN".
std::string languageMenuButtonLabel(std::string_view languageCode);

}  // namespace vorn::l10n
