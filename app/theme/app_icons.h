#pragma once

// The app's own symbolic icons, built into the library, for glyphs the icon theme lacks: a plug
// that does not read as a battery, a plain globe (l10n::kLanguageMenuIconName). They are found
// by name like the theme's, and recoloured like them.
namespace vorn::theme {

inline constexpr const char* kPlugIcon = "vorn-plug-symbolic";

// Adds the app's icons to the default icon theme; once is enough, later calls do nothing.
void addAppIcons();

}  // namespace vorn::theme
