/*
 * Looks language codes up by exact, case-sensitive comparison, so "EN" or "en-US" is not found in
 * the list and resolves to the list's first entry, "en".
 */
#include "app/l10n/supported_locales.h"

#include <algorithm>

namespace vorn::l10n {

bool isSupportedLanguageCode(std::string_view languageCode) {
    return std::find(kSupportedLanguageCodes.begin(), kSupportedLanguageCodes.end(),
                     languageCode) != kSupportedLanguageCodes.end();
}

std::string_view resolveSupportedLanguageCode(std::string_view languageCode) {
    return isSupportedLanguageCode(languageCode) ? languageCode : kSupportedLanguageCodes.front();
}

bool isRightToLeft(std::string_view languageCode) {
    return languageCode == "ar" || languageCode == "fa";
}

}  // namespace vorn::l10n
