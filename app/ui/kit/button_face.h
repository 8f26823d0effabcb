#pragma once

// The one space between a button's icon (or spinner) and its label, in the faces the app builds
// itself; the theme gives GTK's own image buttons the same (app_theme.cpp: GTK's 2 px and a
// margin of 4).
namespace vorn::ui::kit {

inline constexpr int kIconLabelSpacing = 6;
inline constexpr int kGtkImageSpacing = 2;

}  // namespace vorn::ui::kit
