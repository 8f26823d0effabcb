#pragma once

namespace vorn::theme {

// The user's theme choice; system follows the desktop's light or dark preference.
enum class ThemeMode { system, light, dark };

}  // namespace vorn::theme
