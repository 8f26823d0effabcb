#pragma once

// The one pair of icons for downloaded and uploaded traffic, wherever the app shows the two
// figures (the main page's cards, the account page's tiles), so that a direction looks the same
// on every page.
namespace vorn::ui::kit {

inline constexpr const char* kDownloadIcon = "go-down-symbolic";
inline constexpr const char* kUploadIcon = "go-up-symbolic";

}  // namespace vorn::ui::kit
