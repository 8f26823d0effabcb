#pragma once

// The catalogue of the language in force, for the screens: the user's choice as the
// ThemeController holds it, English for a stored code outside the four.
#include "app/l10n/app_localizations.h"

namespace vorn::ui::kit {

const l10n::AppLocalizations& texts();

}  // namespace vorn::ui::kit
