/*
 * Resolves the controller's current locale on each call, so a caller that asks again follows a
 * language change.
 */
#include "app/ui/kit/texts.h"

#include "app/l10n/supported_locales.h"
#include "app/theme/theme_controller.h"

namespace vorn::ui::kit {

const l10n::AppLocalizations& texts() {
    return l10n::lookupAppLocalizations(
        l10n::resolveSupportedLanguageCode(theme::ThemeController::instance().locale().value()));
}

}  // namespace vorn::ui::kit
