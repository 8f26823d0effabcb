#include "app/theme/gtk_locale.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstring>
#include <string>

#include "app/l10n/supported_locales.h"

// GNU gettext keeps the translations it has looked up until this counter moves; the gettext
// manual names it as the way to make a new LANGUAGE take effect.
extern "C" int _nl_msg_cat_cntr;

namespace vorn::theme {
namespace {

bool isPlainCLocale(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

}  // namespace

void applyTextDirection(std::string_view languageCode) {
    // GTK walks every window that exists and tells each widget that follows the default.
    gtk_widget_set_default_direction(l10n::isRightToLeft(languageCode) ? GTK_TEXT_DIR_RTL
                                                                       : GTK_TEXT_DIR_LTR);
}

void reserveLanguageVariable() {
    g_setenv("LANGUAGE", "", FALSE);
}

void applyGtkLanguage(std::string_view languageCode) {
    // gettext ignores LANGUAGE while messages are in the plain C locale. C.UTF-8 is built into
    // the C library, so no locale of the four languages has to be generated on the machine:
    // LANGUAGE alone picks GTK's catalogue.
    if (isPlainCLocale(std::setlocale(LC_MESSAGES, nullptr))) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
    g_setenv("LANGUAGE", std::string(languageCode).c_str(), TRUE);
    ++_nl_msg_cat_cntr;
}

}  // namespace vorn::theme
