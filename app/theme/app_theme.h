#pragma once

// The light and the dark theme of the app: Adwaita (or its dark variant) with a blue accent
// and a white or black page background, as one GTK style sheet each.
#include <string>

namespace vorn::theme {

enum class Brightness { light, dark };

struct AppTheme {
    Brightness brightness;
    // Selected rows, suggested actions and progress, with the text drawn on them.
    std::string accentColor;
    std::string onAccentColor;
    // Behind every page of the window.
    std::string pageBackground;
    // Behind the launch screen: near-white in light, near-black in dark.
    std::string launchBackground;
    // The power button's circle while connected and while a session ends.
    std::string connectedColor;
    std::string stoppingColor;
    // Red texts of a form's errors, readable on the theme's background.
    std::string errorText;
    // Behind cards, lists and tiles: a colour of the GTK theme that stands apart from the page
    // (Adwaita's window colour on the white page, Adwaita-dark's view colour on the black one).
    std::string cardBackground;
    // The style sheet that carries the colours above; GTK's own dark variant comes on top of
    // it through the prefer-dark setting.
    std::string styleSheet;

    // Each is built once, on first use.
    static const AppTheme& light();
    static const AppTheme& dark();
};

}  // namespace vorn::theme
