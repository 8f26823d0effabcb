#pragma once

// The light and the dark theme of the app: Adwaita (or its dark variant) with a blue accent
// and a white or black page background, as one GTK style sheet each.
#include <string>
#include <vector>

namespace vorn::theme {

enum class Brightness { light, dark };

// A colour the theme draws text or a mark in, with every surface the style sheet puts it on.
// What it must reach against each of them is the reading's contrast (WCAG 2).
struct Ink {
    enum class Reading { text, largeText, mark };
    // The style sheet's name for it (@name).
    std::string name;
    std::string colour;
    Reading reading;
    std::vector<std::string> surfaces;
};

struct AppTheme {
    Brightness brightness;
    // Behind every page of the window.
    std::string pageBackground;
    // Behind cards, lists and tiles: GTK's own colour that stands apart from the page
    // (Adwaita's window colour on the white page, Adwaita-dark's view colour on the black one).
    std::string cardBackground;
    // The darkest (light) or lightest (dark) end of Adwaita's title bar gradient.
    std::string titleBarBackground;
    // Behind the launch screen: near-white in light, near-black in dark.
    std::string launchBackground;
    // Fills: selected rows, suggested actions, progress and the power circle, with white on
    // them; the power button's circle while connected and while a session ends.
    std::string accentColor;
    std::string connectedColor;
    std::string stoppingColor;
    // Every colour of text or marks the style sheet defines, each with its surfaces.
    std::vector<Ink> inks;
    // The style sheet that carries the colours above; GTK's own dark variant comes on top of
    // it through the prefer-dark setting.
    std::string styleSheet;

    // The colour of the ink called `name`; empty when the theme has none.
    std::string ink(const std::string& name) const;

    // Each is built once, on first use.
    static const AppTheme& light();
    static const AppTheme& dark();
};

// The WCAG 2 contrast ratio of two "#rrggbb" colours, from 1 to 21.
double contrastRatio(const std::string& first, const std::string& second);
// What a reading needs: 4.5 for text, 3 for large text and for marks that are not text.
double requiredContrast(Ink::Reading reading);

}  // namespace vorn::theme
