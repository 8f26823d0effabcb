#pragma once

#include <string_view>

#include "app/theme/theme_mode.h"

namespace vorn::theme {

// The title bar's theme toggle shows where a press leads: a sun while dark, a moon otherwise
// (also under system, since toggling from system goes to dark).
constexpr std::string_view themeToggleIconName(ThemeMode mode) {
    return mode == ThemeMode::dark ? "weather-clear-symbolic" : "weather-clear-night-symbolic";
}

}  // namespace vorn::theme
