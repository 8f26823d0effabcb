/*
 * Maps a language code to its one shared catalogue object. Each subclass passes its fixed code to
 * the base, which fetches the generated text table for it. The objects are function-local statics,
 * so a language is built on first request and the returned reference stays valid until static
 * destruction.
 */
#include "app/l10n/app_localizations.h"

#include <stdexcept>
#include <utility>

namespace vorn::l10n {

// The base is initialised before the members, so the table is looked up before languageCode is
// moved from.
AppLocalizations::AppLocalizations(std::string languageCode)
    : TextAccessors(catalogueTexts(languageCode)), languageCode_(std::move(languageCode)) {}

AppLocalizationsEn::AppLocalizationsEn() : AppLocalizations("en") {}
AppLocalizationsAr::AppLocalizationsAr() : AppLocalizations("ar") {}
AppLocalizationsFa::AppLocalizationsFa() : AppLocalizations("fa") {}
AppLocalizationsRu::AppLocalizationsRu() : AppLocalizations("ru") {}

const AppLocalizations& lookupAppLocalizations(std::string_view languageCode) {
    if (languageCode == "en") {
        static const AppLocalizationsEn en;
        return en;
    }
    if (languageCode == "ar") {
        static const AppLocalizationsAr ar;
        return ar;
    }
    if (languageCode == "fa") {
        static const AppLocalizationsFa fa;
        return fa;
    }
    if (languageCode == "ru") {
        static const AppLocalizationsRu ru;
        return ru;
    }
    // Codes are compared exactly, so "EN" or "en-US" also ends here.
    throw std::invalid_argument(
        "AppLocalizations has no catalogue for the unsupported locale \"" +
        std::string(languageCode) +
        "\"; the supported language codes are \"ar\", \"en\", \"fa\" and \"ru\"");
}

}  // namespace vorn::l10n
