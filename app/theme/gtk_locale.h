#pragma once

// GTK's side of the chosen language: the reading direction of every widget and the language of
// GTK's own texts (dialog buttons, context menus, file choosers). Both take one of the
// supported language codes.
#include <string_view>

namespace vorn::theme {

// Right to left for "ar" and "fa", left to right otherwise, for the widgets that exist now and
// every one made later, unless a widget was given a direction of its own.
void applyTextDirection(std::string_view languageCode);

// GTK's texts are translated through gettext (domain "gtk30", catalogues from the GTK
// package). Widgets made from now on use the language; texts already shown stay as they are.
void applyGtkLanguage(std::string_view languageCode);

// applyGtkLanguage changes LANGUAGE while GIO's worker threads read it (gettext, in the threads
// that connect to D-Bus, resolve names or set up TLS). The C library replaces the value of a
// variable that exists in place, but adds a new one by moving the whole environment, which frees
// the array another thread may be reading. A program that runs the app therefore calls this first
// thing in main, before any thread starts: it makes LANGUAGE exist (empty, which gettext reads as
// unset) so that every later change is one in place.
void reserveLanguageVariable();

}  // namespace vorn::theme
