// Reads every text and mark colour the two themes define against each surface the style sheet
// draws it on, by the WCAG 2 contrast ratio, and checks that the style sheet colours texts only
// with those inks.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "app/theme/app_theme.h"

namespace vorn::theme {
namespace {

const char* nameOf(const AppTheme& theme) {
    return theme.brightness == Brightness::light ? "light" : "dark";
}

TEST(ThemeContrast, TheRatioIsWcags) {
    EXPECT_DOUBLE_EQ(contrastRatio("#000000", "#ffffff"), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio("#ffffff", "#000000"), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio("#777777", "#777777"), 1.0);
    // GTK's dimmed labels on Adwaita's window colour, as the design review measured them.
    EXPECT_NEAR(contrastRatio("#929595", "#ffffff"), 3.02, 0.01);
    EXPECT_NEAR(contrastRatio("#1c71d8", "#f6f5f4"), 4.38, 0.01);
    EXPECT_THROW(contrastRatio("blue", "#ffffff"), std::invalid_argument);
}

TEST(ThemeContrast, EveryInkReadsOnEverySurfaceItIsDrawnOn) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        ASSERT_FALSE(theme->inks.empty());
        for (const Ink& ink : theme->inks) {
            ASSERT_FALSE(ink.surfaces.empty()) << ink.name;
            for (const std::string& surface : ink.surfaces) {
                EXPECT_GE(contrastRatio(ink.colour, surface), requiredContrast(ink.reading))
                    << nameOf(*theme) << ": " << ink.name << " " << ink.colour << " on " << surface;
            }
        }
    }
}

// The texts a user meets first: the body text, the secondary lines and the links, on the page,
// the cards and the title bar at least.
TEST(ThemeContrast, TheCommonTextsAreAmongTheInks) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        for (const char* name : {"text_color", "secondary_text_color", "accent_text_color",
                                 "success_text_color", "error_text_color"}) {
            EXPECT_FALSE(theme->ink(name).empty()) << nameOf(*theme) << ": " << name;
        }
        const std::set<std::string> pageCardTitleBar{theme->pageBackground, theme->cardBackground,
                                                     theme->titleBarBackground};
        for (const char* name : {"text_color", "secondary_text_color"}) {
            for (const Ink& ink : theme->inks) {
                if (ink.name == name) {
                    const std::set<std::string> surfaces(ink.surfaces.begin(), ink.surfaces.end());
                    EXPECT_TRUE(std::includes(surfaces.begin(), surfaces.end(),
                                              pageCardTitleBar.begin(), pageCardTitleBar.end()))
                        << nameOf(*theme) << ": " << name;
                }
            }
        }
    }
}

// A colour written straight into a rule would escape the check above.
TEST(ThemeContrast, TheStyleSheetColoursTextsOnlyWithItsInks) {
    const std::regex colourRule(R"((?:^|[\s{;])color:\s*([^;]+);)");
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        std::set<std::string> allowed{"currentColor"};
        for (const Ink& ink : theme->inks) {
            allowed.insert("@" + ink.name);
            // A fainter form of an ink for a control that is off.
            allowed.insert("alpha(@" + ink.name + ", 0.45)");
        }
        const std::string& sheet = theme->styleSheet;
        int rules = 0;
        for (auto found = std::sregex_iterator(sheet.begin(), sheet.end(), colourRule);
             found != std::sregex_iterator(); ++found) {
            ++rules;
            EXPECT_TRUE(allowed.count((*found)[1].str()) == 1)
                << nameOf(*theme) << ": color: " << (*found)[1].str();
        }
        EXPECT_GT(rules, 10) << nameOf(*theme);
    }
}

}  // namespace
}  // namespace vorn::theme
