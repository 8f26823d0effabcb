#pragma once

// Screen tests: the window in the languages and themes the screens are reviewed in.
#include <gtk/gtk.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "app/core/testing/run_task.h"
#include "app/theme/theme_controller.h"
#include "tests/support/screenshot.h"

namespace test_support {

// Saves `window` in each of `languages`, light and dark, as `directory`/`name`_<language>_<light
// or dark>.png, running `settle` after each change of look; English and light again afterwards.
inline void saveScreenshotsInEveryLook(GtkWidget* window, const std::string& directory,
                                       const std::string& name,
                                       std::initializer_list<const char*> languages,
                                       const std::function<void()>& settle) {
    using vorn::core::testing::runTask;
    using vorn::theme::ThemeMode;
    auto& themes = vorn::theme::ThemeController::instance();
    for (const char* language : languages) {
        for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            runTask(themes.changeLanguage(language));
            runTask(themes.setThemeMode(mode));
            settle();
            saveScreenshot(window, directory,
                           name + "_" + language + (mode == ThemeMode::dark ? "_dark" : "_light"));
        }
    }
    runTask(themes.changeLanguage("en"));
    runTask(themes.setThemeMode(ThemeMode::light));
    settle();
}

}  // namespace test_support
