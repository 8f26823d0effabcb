#pragma once

// The one holder of the user's theme mode and language. A change takes effect at once (the
// listeners hear of it before anything is stored); the stored choice is only read again at the
// next start, so a failed write leaves the new choice in force for this run.
#include <string>

#include "app/core/observable_value.h"
#include "app/core/task.h"
#include "app/platform/preferences_store.h"
#include "app/theme/theme_mode.h"

namespace vorn::theme {

class ThemeController {
  public:
    // Created on first use over the user's preferences store.
    static ThemeController& instance();

    ThemeController(const ThemeController&) = delete;
    ThemeController& operator=(const ThemeController&) = delete;

    // system until loadTheme reads a stored choice.
    const core::ObservableValue<ThemeMode>& themeMode() const { return themeMode_; }
    // The chosen language code as stored, "en" until loadTheme reads a stored choice. A code
    // outside the supported four stays as it is here; whoever shows texts resolves it.
    const core::ObservableValue<std::string>& locale() const { return locale_; }

    // Reads both stored choices: "theme_mode" "dark" or "light" as written, anything else
    // (another spelling, another kind of value, nothing) as system; "language_code" as the code
    // it holds, "en" when there is no text. An unreadable store is the task's failure.
    core::Task<> loadTheme();

    // Each sets the value, notifies, then stores it; a failed write is the task's failure and
    // leaves the new value in force.
    core::Task<> setThemeMode(ThemeMode mode);
    // dark goes to light; light and system go to dark.
    core::Task<> toggleTheme();
    core::Task<> changeLanguage(std::string languageCode);

  private:
    explicit ThemeController(platform::PreferencesStore& store);

    platform::PreferencesStore& store_;
    core::ObservableValue<ThemeMode> themeMode_{ThemeMode::system};
    core::ObservableValue<std::string> locale_{"en"};
};

}  // namespace vorn::theme
