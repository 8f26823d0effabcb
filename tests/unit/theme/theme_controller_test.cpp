// Tests the one ThemeController over the real preferences store: the test points the user's
// configuration folder at a temporary one, plants preferences files by hand, runs the
// controller's tasks on the real loop and reads the file back. A write is made to fail by
// putting a folder where the store's lock file goes.
#include "app/theme/theme_controller.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/testing/run_task.h"
#include "app/l10n/supported_locales.h"

namespace vorn::theme {
namespace {

namespace fs = std::filesystem;
using core::testing::runTask;
using platform::PreferencesStore;

// The controller is made once per process over the store of $XDG_CONFIG_HOME, so the folder
// has to be in place before the first test touches it, and stay for all of them.
class TemporaryConfigHome : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorn_theme_XXXXXX").string();
        // mkdtemp replaces the six X characters in the buffer it is given, which is why the
        // pattern is a writable std::string. The returned pointer leads into that buffer, and the
        // path keeps its own copy.
        folder_ = mkdtemp(pattern.data());
        // The last argument 1 overwrites an inherited value, so the tests work in the temporary
        // folder even when the variable is already set.
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder_); }

  private:
    fs::path folder_;
};
// Runs while static objects are set up, which registers the folder before any test starts.
// GoogleTest takes ownership of the object and deletes it; the constant exists only to make the
// call happen.
[[maybe_unused]] const auto* const configHome =
    ::testing::AddGlobalTestEnvironment(new TemporaryConfigHome);

// Every test shares one controller and one store, so nothing is fresh by itself. A test has to
// call startWith before it looks at a value, or it sees what the previous test left behind.
class ThemeControllerTest : public ::testing::Test {
  protected:
    // Every test starts from a fresh start of the app with the given file (or none).
    void startWith(const std::optional<std::string>& preferencesJson) {
        // Removes the whole folder, not just the file. That also clears a lock folder, or a folder
        // standing in the file's place, left by an earlier test.
        fs::remove_all(PreferencesStore::defaultFile().parent_path());
        if (preferencesJson) {
            fs::create_directories(PreferencesStore::defaultFile().parent_path());
            // The unnamed stream is closed at the end of this statement, so the text is on disk
            // before loadTheme reads it.
            std::ofstream(PreferencesStore::defaultFile()) << *preferencesJson;
        }
        runTask(controller().loadTheme());
    }

    static ThemeController& controller() { return ThemeController::instance(); }
    static std::optional<std::string> stored(std::string_view key) {
        return PreferencesStore::shared().getString(key);
    }
    static fs::path lockFile() { return PreferencesStore::defaultFile().string() + ".lock"; }
};

// The stored locale and the language shown are separate expectations: "de" is kept as the locale,
// while the language resolved from it is "en".
struct StoredChoices {
    const char* preferencesJson;
    ThemeMode themeMode;
    const char* locale;
    const char* shownLanguage;

    // GoogleTest prints the parameter of a failing case through this operator, so the report shows
    // the JSON instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const StoredChoices& choices) {
        return out << choices.preferencesJson;
    }
};

class StoredChoicesTest : public ThemeControllerTest,
                          public ::testing::WithParamInterface<StoredChoices> {};

TEST_P(StoredChoicesTest, AreReadAsWritten) {
    // Start from the other end, so a value that was simply not set would show.
    startWith(R"({"theme_mode": "dark", "language_code": "ru"})");
    // This second load has to replace dark and ru. With "{}" the expected result is system and en,
    // so keys missing from the file must reset the values and not leave them alone.
    startWith(GetParam().preferencesJson);
    EXPECT_EQ(controller().themeMode().value(), GetParam().themeMode);
    EXPECT_EQ(controller().locale().value(), GetParam().locale);
    EXPECT_EQ(l10n::resolveSupportedLanguageCode(controller().locale().value()),
              GetParam().shownLanguage);
}

// The rows cover the fallbacks as well: mode names are case-sensitive, so "Dark" gives system, and
// values of the wrong type, true and 7, count as if they were absent.
INSTANTIATE_TEST_SUITE_P(
    ThemeController, StoredChoicesTest,
    ::testing::Values(StoredChoices{"{}", ThemeMode::system, "en", "en"},
                      StoredChoices{R"({"theme_mode": "Dark"})", ThemeMode::system, "en", "en"},
                      StoredChoices{R"({"theme_mode": "light"})", ThemeMode::light, "en", "en"},
                      StoredChoices{R"({"theme_mode": "dark", "language_code": "fa"})",
                                    ThemeMode::dark, "fa", "fa"},
                      StoredChoices{R"({"theme_mode": "system", "language_code": "ar"})",
                                    ThemeMode::system, "ar", "ar"},
                      StoredChoices{R"({"language_code": "de"})", ThemeMode::system, "de", "en"},
                      StoredChoices{R"({"theme_mode": true, "language_code": 7})",
                                    ThemeMode::system, "en", "en"}));

TEST_F(ThemeControllerTest, NoStoredFileGivesSystemAndEnglish) {
    // Moves both values away from the defaults first; otherwise the checks below would pass even
    // if a load without a file did nothing.
    startWith(R"({"theme_mode": "light", "language_code": "fa"})");
    startWith(std::nullopt);
    EXPECT_EQ(controller().themeMode().value(), ThemeMode::system);
    EXPECT_EQ(controller().locale().value(), "en");
}

TEST_F(ThemeControllerTest, ToggleGoesFromSystemToDarkThenBetweenLightAndDark) {
    startWith(std::nullopt);
    std::vector<std::pair<ThemeMode, std::optional<std::string>>> steps;
    // Records the value and the stored text after each press, so a press that changed only one of
    // them would show. From system the presses give dark, light, dark; system itself is reached
    // again only through setThemeMode below.
    for (int press = 0; press < 3; ++press) {
        runTask(controller().toggleTheme());
        steps.emplace_back(controller().themeMode().value(), stored("theme_mode"));
    }
    EXPECT_EQ(
        steps,
        (std::vector<std::pair<ThemeMode, std::optional<std::string>>>{
            {ThemeMode::dark, "dark"}, {ThemeMode::light, "light"}, {ThemeMode::dark, "dark"}}));

    runTask(controller().setThemeMode(ThemeMode::system));
    EXPECT_EQ(stored("theme_mode"), "system");
}

TEST_F(ThemeControllerTest, ListenersHearOfAChangeBeforeItIsStored) {
    startWith(R"({"theme_mode": "light", "language_code": "en"})");
    std::vector<std::string> heard;
    // The listener reads the store at the moment it is called. Hearing "stored light" while the
    // mode is already turning dark proves that the notification comes before the write.
    auto themeListener = controller().themeMode().addListener(
        [&] { heard.push_back("theme, stored " + stored("theme_mode").value_or("nothing")); });
    auto localeListener = controller().locale().addListener([&] {
        heard.push_back(controller().locale().value() + ", stored " +
                        stored("language_code").value_or("nothing"));
    });

    runTask(controller().toggleTheme());
    runTask(controller().changeLanguage("fa"));

    EXPECT_EQ(heard, (std::vector<std::string>{"theme, stored light", "fa, stored en"}));
    EXPECT_EQ(stored("theme_mode"), "dark");
    EXPECT_EQ(stored("language_code"), "fa");
}

TEST_F(ThemeControllerTest, AFailedWriteLeavesTheNewChoiceInForceUntilTheNextStart) {
    startWith(R"({"theme_mode": "light", "language_code": "en"})");
    int notifications = 0;
    auto themeListener = controller().themeMode().addListener([&] { ++notifications; });
    auto localeListener = controller().locale().addListener([&] { ++notifications; });
    // Has to come after startWith, which deletes the folder that holds the lock.
    fs::create_directory(lockFile());

    EXPECT_THROW(runTask(controller().setThemeMode(ThemeMode::dark)), platform::PreferencesError);
    EXPECT_THROW(runTask(controller().changeLanguage("ar")), platform::PreferencesError);
    EXPECT_EQ(controller().themeMode().value(), ThemeMode::dark);
    EXPECT_EQ(controller().locale().value(), "ar");
    // One notification for each choice: the failed write neither holds it back nor adds a second
    // one to undo the value.
    EXPECT_EQ(notifications, 2);

    // With the way clear again, a load brings back light and en, which shows that neither failed
    // write reached the file.
    fs::remove(lockFile());
    runTask(controller().loadTheme());
    EXPECT_EQ(controller().themeMode().value(), ThemeMode::light);
    EXPECT_EQ(controller().locale().value(), "en");
}

TEST_F(ThemeControllerTest, AnUnreadableStoreFailsTheLoadAndKeepsTheValues) {
    startWith(R"({"theme_mode": "dark", "language_code": "ru"})");
    fs::remove(PreferencesStore::defaultFile());
    // A folder under the file's name exists but cannot be read as a file. This differs from a
    // missing file, which loads as system and en; here the load must throw and leave dark and ru
    // in force.
    fs::create_directory(PreferencesStore::defaultFile());

    EXPECT_THROW(runTask(controller().loadTheme()), platform::PreferencesError);
    EXPECT_EQ(controller().themeMode().value(), ThemeMode::dark);
    EXPECT_EQ(controller().locale().value(), "ru");
}

}  // namespace
}  // namespace vorn::theme
