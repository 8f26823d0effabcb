// Tests the theme applier on a real GTK window under Xvfb, driven through the one
// ThemeController as the title bar drives it: the test reads the widgets' allocations for the
// reading direction, the labels of a GTK dialog for GTK's own texts, and the pixels of a
// screenshot for the page background. A fake desktop portal on the run's private session bus
// plays the desktop's dark-style switch. Screenshots are kept under the build tree for review.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "app/core/testing/run_task.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/language_menu.h"
#include "app/l10n/supported_locales.h"
#include "app/theme/app_icons.h"
#include "app/theme/theme_applier.h"
#include "app/ui/kit/button_face.h"
#include "tests/support/fake_desktop_portal.h"

// GTK's type-checking cast macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::theme {
namespace {

using core::testing::runTask;
using testing::FakeDesktopPortal;
using testing::runLoopUntil;

// The equality operator lets EXPECT_EQ compare whole pixels, and the stream operator makes a
// failed check print the colour, such as rgb(255, 255, 255).
struct Rgb {
    int red;
    int green;
    int blue;
    bool operator==(const Rgb&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
        return out << "rgb(" << rgb.red << ", " << rgb.green << ", " << rgb.blue << ")";
    }
};

// Holds the one reference to its pixbuf and drops it in the destructor. Copying is deleted because
// two copies would release the same reference twice.
class Screenshot {
  public:
    // Copies from the window's top left corner, so a pixel's position in the shot is its position
    // in the window. The widget must already be realized, as it has no GdkWindow before that.
    explicit Screenshot(GtkWidget* window)
        : pixels_(gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0,
                                             gtk_widget_get_allocated_width(window),
                                             gtk_widget_get_allocated_height(window))) {}
    ~Screenshot() { g_clear_object(&pixels_); }
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    // GDK returns null when it cannot read the window. The other methods use the pixbuf unchecked,
    // so ask this first.
    bool valid() const { return pixels_ != nullptr; }

    // Both coordinates must lie inside the shot. Rows may be padded, so the row offset comes from
    // the rowstride and not from width times channels: with 3 channels, at(4, 4) starts at byte 4
    // * rowstride + 12. A fourth channel, if present, is skipped over.
    Rgb at(int x, int y) const {
        const guchar* pixel = gdk_pixbuf_get_pixels(pixels_) +
                              y * gdk_pixbuf_get_rowstride(pixels_) +
                              x * gdk_pixbuf_get_n_channels(pixels_);
        return {pixel[0], pixel[1], pixel[2]};
    }

    void save(const std::string& name) const {
        std::filesystem::create_directories(VORN_SCREENSHOT_DIR);
        std::string path = std::string(VORN_SCREENSHOT_DIR) + "/" + name + ".png";
        GError* error = nullptr;
        // A failed save marks the test as failed but lets it go on to its other checks. The
        // message is GDK's own error if it set one, otherwise the path.
        EXPECT_TRUE(gdk_pixbuf_save(pixels_, path.c_str(), "png", &error, nullptr))
            << (error != nullptr ? error->message : path);
        g_clear_error(&error);
    }

  private:
    GdkPixbuf* pixels_;
};

// A small page: a text and a suggested action side by side in a horizontal box, with a margin
// of page background all round.
class ThemeApplierTest : public ::testing::Test {
  protected:
    // The controller is one instance for the whole process, so a language or mode left by an
    // earlier test is overwritten here before the window is built.
    void SetUp() override {
        runTask(controller().changeLanguage("en"));
        runTask(controller().setThemeMode(ThemeMode::light));
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 360, 120);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
        // This 32 pixel border is what the page colour checks rely on: the point (4, 4) falls
        // inside it, clear of both widgets.
        gtk_container_set_border_width(GTK_CONTAINER(row), 32);
        first = gtk_label_new("Name");
        second = gtk_button_new_with_label("Connect");
        // The style class is what marks the button as the suggested action, whose fill the accent
        // check samples.
        gtk_style_context_add_class(gtk_widget_get_style_context(second), "suggested-action");
        gtk_box_pack_start(GTK_BOX(row), first, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(row), second, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), row);
        gtk_widget_show_all(window);
    }

    // The applier was given the window, so it goes first, while the window still exists. Resetting
    // is harmless in a test that never created one.
    void TearDown() override {
        applier.reset();
        gtk_widget_destroy(window);
    }

    static ThemeController& controller() { return ThemeController::instance(); }

    // Waits until the window has been styled, laid out and drawn again.
    void settle() { gtk_test_widget_wait_for_draw(window); }

    // A horizontal box mirrors its children when the direction is right to left, so the child
    // packed first ends up with the larger x. The allocations are current only after settle().
    bool firstSitsRightOfSecond() const {
        GtkAllocation firstPlace;
        GtkAllocation secondPlace;
        gtk_widget_get_allocation(first, &firstPlace);
        gtk_widget_get_allocation(second, &secondPlace);
        return firstPlace.x > secondPlace.x;
    }

    // Takes the centre in the widget's own coordinates and translates it to the window's, which
    // the shot is indexed by. A 100 by 40 widget placed at (200, 32) is sampled at (250, 52).
    Rgb middleOf(GtkWidget* widget, const Screenshot& shot) const {
        int x = 0;
        int y = 0;
        gtk_widget_translate_coordinates(widget, window, gtk_widget_get_allocated_width(widget) / 2,
                                         gtk_widget_get_allocated_height(widget) / 2, &x, &y);
        return shot.at(x, y);
    }

    // The window contains the other two widgets, so destroying it in TearDown takes them along;
    // they are not released separately.
    GtkWidget* window = nullptr;
    GtkWidget* first = nullptr;
    GtkWidget* second = nullptr;
    // Optional so that each test decides when the applier starts, before or after it sets the
    // mode, or goes without one.
    std::optional<ThemeApplier> applier;
};

// One language and what the window and GTK should show for it. The underscore in the expected
// label is GTK's mnemonic mark and is part of the string compared.
struct LanguageCase {
    const char* languageCode;
    bool rightToLeft;
    // GTK's own "Cancel" as its catalogue for the language has it.
    const char* gtkCancelLabel;

    friend std::ostream& operator<<(std::ostream& out, const LanguageCase& language) {
        return out << language.languageCode;
    }
};

class LanguageTest : public ThemeApplierTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageTest, TurnsTheWindowAndGtkTextsAtOnceAndBack) {
    applier.emplace(controller(), window);
    settle();
    // Establishes the left to right starting point, so that a mirrored order seen later must come
    // from the language change.
    ASSERT_FALSE(firstSitsRightOfSecond());

    runTask(controller().changeLanguage(GetParam().languageCode));
    const auto& texts =
        l10n::lookupAppLocalizations(l10n::resolveSupportedLanguageCode(GetParam().languageCode));
    // The test sets these two texts itself, so the screenshot shows the page in the chosen
    // language.
    gtk_label_set_text(GTK_LABEL(first), texts.name().c_str());
    gtk_button_set_label(GTK_BUTTON(second), texts.connect().c_str());
    settle();
    EXPECT_EQ(firstSitsRightOfSecond(), GetParam().rightToLeft);
    Screenshot shot(window);
    ASSERT_TRUE(shot.valid());
    shot.save(std::string("language_") + GetParam().languageCode);

    // Built only after the language change, because GTK looks up the text of its stock buttons
    // when it creates them. The dialog is never shown; its label and direction can be read without
    // that.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "?");
    GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), GetParam().gtkCancelLabel);
    // A widget with no direction of its own reports GTK's default one, so this checks that the
    // change reaches new widgets outside the window too.
    EXPECT_EQ(gtk_widget_get_direction(cancel) == GTK_TEXT_DIR_RTL, GetParam().rightToLeft);
    gtk_widget_destroy(dialog);

    // The same applier must also undo the change. For \"fa\" the order goes from unmirrored to
    // mirrored and back here.
    runTask(controller().changeLanguage("en"));
    settle();
    EXPECT_FALSE(firstSitsRightOfSecond());
}

INSTANTIATE_TEST_SUITE_P(
    ThemeApplier, LanguageTest,
    ::testing::Values(LanguageCase{"fa", true, "_انصراف"}, LanguageCase{"ar", true, "أ_لغِ"},
                      LanguageCase{"ru", false, "_Отмена"}, LanguageCase{"en", false, "_Cancel"},
                      // A stored code outside the four shows English, GTK included.
                      LanguageCase{"de", false, "_Cancel"}),
    [](const auto& testCase) { return std::string(testCase.param.languageCode); });

struct ThemeCase {
    ThemeMode mode;
    Rgb page;
    bool gtkDarkVariant;
    const char* screenshot;

    friend std::ostream& operator<<(std::ostream& out, const ThemeCase& theme) {
        return out << theme.screenshot;
    }
};

class ThemeTest : public ThemeApplierTest, public ::testing::WithParamInterface<ThemeCase> {};

// The applier starts in the light mode left by SetUp and the mode is set afterwards, so the dark
// case tests a switch on a window already showing.
TEST_P(ThemeTest, PaintsThePageAndABlueAccent) {
    applier.emplace(controller(), window);
    runTask(controller().setThemeMode(GetParam().mode));
    settle();

    // g_object_get writes through an untyped pointer, so the variable must be a gboolean, which is
    // an int; a C++ bool would be too small.
    gboolean preferDark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &preferDark,
                 nullptr);
    EXPECT_EQ(preferDark != FALSE, GetParam().gtkDarkVariant);
    Screenshot shot(window);
    ASSERT_TRUE(shot.valid());
    shot.save(GetParam().screenshot);
    EXPECT_EQ(shot.at(4, 4), GetParam().page);
    Rgb accent = middleOf(second, shot);
    // The margins ask for a clearly blue fill without fixing the exact shade: rgb(30, 110, 230)
    // passes, since 230 exceeds both 110 and 150, while any grey fails.
    EXPECT_GT(accent.blue, accent.red + 80) << accent;
    EXPECT_GT(accent.blue, accent.green + 40) << accent;
}

// The screenshot name doubles as the test name's suffix, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ThemeApplier, ThemeTest,
    ::testing::Values(ThemeCase{ThemeMode::light, {255, 255, 255}, false, "theme_light"},
                      ThemeCase{ThemeMode::dark, {0, 0, 0}, true, "theme_dark"}),
    [](const auto& testCase) { return std::string(testCase.param.screenshot); });

// GTK's own image buttons space icon and label as the faces the app builds itself do, in either
// reading direction.
TEST_F(ThemeApplierTest, ImageButtonsSpaceIconAndLabelAsTheAppsOwnFaces) {
    applier.emplace(controller(), window);
    gtk_button_set_image(GTK_BUTTON(second),
                         gtk_image_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON));
    // Without this, GTK's settings may hide the image of a button that also has a label.
    gtk_button_set_always_show_image(GTK_BUTTON(second), TRUE);
    for (const GtkTextDirection direction : {GTK_TEXT_DIR_LTR, GTK_TEXT_DIR_RTL}) {
        // Sets GTK's default direction directly, without the controller, so the loop tests the
        // spacing alone and needs no language change.
        gtk_widget_set_default_direction(direction);
        gtk_widget_show_all(window);
        settle();
        GtkWidget* face = gtk_bin_get_child(GTK_BIN(second));
        // GTK may wrap the button's content in single-child containers. The walk goes down through
        // them to the box; if it ends at null or at another kind of widget, the assertion below
        // stops the test.
        while (face != nullptr && !GTK_IS_BOX(face) && GTK_IS_BIN(face)) {
            face = gtk_bin_get_child(GTK_BIN(face));
        }
        ASSERT_TRUE(face != nullptr && GTK_IS_BOX(face));
        EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(face)), vorn::ui::kit::kGtkImageSpacing);
        // The list belongs to the caller and is freed below, but the widgets in it stay the box's.
        // They are told apart by type, so their order does not matter.
        GList* parts = gtk_container_get_children(GTK_CONTAINER(face));
        GtkWidget* image = nullptr;
        GtkWidget* label = nullptr;
        for (GList* part = parts; part != nullptr; part = part->next) {
            (GTK_IS_IMAGE(part->data) ? image : label) = GTK_WIDGET(part->data);
        }
        g_list_free(parts);
        ASSERT_TRUE(image != nullptr && label != nullptr);
        GtkAllocation icon;
        GtkAllocation text;
        gtk_widget_get_allocation(image, &icon);
        gtk_widget_get_allocation(label, &text);
        GtkStyleContext* style = gtk_widget_get_style_context(image);
        GtkBorder margin;
        gtk_style_context_get_margin(style, gtk_style_context_get_state(style), &margin);
        // The image's allocation holds its CSS margin: the icon is drawn inside it.
        const int gap = direction == GTK_TEXT_DIR_LTR
                            ? text.x - (icon.x + icon.width - margin.right)
                            : icon.x + margin.left - (text.x + text.width);
        // Left to right, an icon at x 10, 22 wide with a right margin of 6, ends at 26, so text at
        // 32 gives a gap of 6. Right to left, an icon at 100 with a left margin of 6 starts at
        // 106, and text from 40 to 100 again gives 6.
        EXPECT_EQ(gap, vorn::ui::kit::kIconLabelSpacing)
            << (direction == GTK_TEXT_DIR_LTR ? "left to right" : "right to left");
    }
    // The default direction is shared by the whole process, so it is put back for the tests that
    // follow.
    gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
}

// The glyphs the icon theme lacks come with the app, found by name and drawn as symbolic icons.
TEST_F(ThemeApplierTest, TheAppsOwnIconsAreInTheIconTheme) {
    applier.emplace(controller(), window);
    for (const std::string& name :
         {std::string(kPlugIcon), std::string(l10n::kLanguageMenuIconName)}) {
        // The lookup returns null for an unknown name, otherwise a reference that the caller must
        // release.
        GtkIconInfo* icon = gtk_icon_theme_lookup_icon(gtk_icon_theme_get_default(), name.c_str(),
                                                       16, GTK_ICON_LOOKUP_FORCE_SIZE);
        ASSERT_NE(icon, nullptr) << name;
        EXPECT_TRUE(gtk_icon_info_is_symbolic(icon)) << name;
        g_object_unref(icon);
    }
}

// GTK says what it cannot read or will drop in the theme only as a warning on the console.
TEST_F(ThemeApplierTest, BothStyleSheetsParseWithoutAWarning) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        GtkCssProvider* provider = gtk_css_provider_new();
        std::string complaints;
        // The unary plus turns the lambda into a plain function pointer, as GObject needs. It
        // therefore cannot capture, and the string travels as user data. GTK counts lines from
        // zero, hence the added 1.
        g_signal_connect(provider, "parsing-error",
                         G_CALLBACK(+[](GtkCssProvider*, GtkCssSection* section,
                                        const GError* error, gpointer text) {
                             *static_cast<std::string*>(text) +=
                                 "line " +
                                 std::to_string(gtk_css_section_get_start_line(section) + 1) +
                                 ": " + error->message + "\n";
                         }),
                         &complaints);
        gtk_css_provider_load_from_data(provider, theme->styleSheet.c_str(), -1, nullptr);
        // The handler gathers every complaint first, so one failure lists them all.
        EXPECT_EQ(complaints, "") << (theme == &AppTheme::light() ? "light" : "dark");
        g_object_unref(provider);
    }
}

TEST_F(ThemeApplierTest, SystemFollowsTheDesktopWhileTheAppRuns) {
    // The portal is up, reporting dark, before the applier starts, so the first wait checks that
    // the initial value is read.
    FakeDesktopPortal portal(1);
    runTask(controller().setThemeMode(ThemeMode::system));
    applier.emplace(controller(), window);
    // The theme is awaited by running the main loop, not read at once. Comparing addresses works
    // because light() and dark() each refer to one lasting object.
    ASSERT_TRUE(runLoopUntil([&] { return applier->theme().value() == &AppTheme::dark(); }));
    settle();
    Screenshot darkShot(window);
    darkShot.save("system_with_desktop_dark");
    EXPECT_EQ(darkShot.at(4, 4), (Rgb{0, 0, 0}));

    // The value 0 means the desktop states no preference, which the app shows as light.
    portal.changeColorScheme(0);
    ASSERT_TRUE(runLoopUntil([&] { return applier->theme().value() == &AppTheme::light(); }));
    settle();
    Screenshot shot(window);
    shot.save("system_after_desktop_switched_to_light");
    EXPECT_EQ(shot.at(4, 4), (Rgb{255, 255, 255}));

    // An explicit choice wins over the desktop.
    runTask(controller().setThemeMode(ThemeMode::dark));
    // The desktop changes to 2, prefer light, while dark is chosen explicitly. Going back to
    // system must then arrive at light, the desktop's current value.
    portal.changeColorScheme(2);
    runTask(controller().setThemeMode(ThemeMode::system));
    ASSERT_TRUE(runLoopUntil([&] { return applier->theme().value() == &AppTheme::light(); }));
}

}  // namespace
}  // namespace vorn::theme
