#pragma once

#include <string>
#include <string_view>

#include "app/l10n/text_catalogue.h"

namespace vorn::l10n {

// The catalogue of every user-visible text in one language. The accessors, one per key (for
// example `connect()` or `noInternetVpnCannotStart()`), come from TextAccessors, which the build
// generates from the translators' files in app/l10n/texts/.
class AppLocalizations : public TextAccessors {
  public:
    const std::string& languageCode() const { return languageCode_; }

  protected:
    explicit AppLocalizations(std::string languageCode);

  private:
    std::string languageCode_;
};

class AppLocalizationsEn final : public AppLocalizations {
  public:
    AppLocalizationsEn();
};

class AppLocalizationsAr final : public AppLocalizations {
  public:
    AppLocalizationsAr();
};

class AppLocalizationsFa final : public AppLocalizations {
  public:
    AppLocalizationsFa();
};

class AppLocalizationsRu final : public AppLocalizations {
  public:
    AppLocalizationsRu();
};

// The catalogue for "ar", "en", "fa" or "ru". Any other code is a programming error (a stored
// choice is resolved with resolveSupportedLanguageCode first) and throws std::invalid_argument
// naming the code.
const AppLocalizations& lookupAppLocalizations(std::string_view languageCode);

}  // namespace vorn::l10n
