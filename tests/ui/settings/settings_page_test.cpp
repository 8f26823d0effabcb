// The settings screen as the main page opens it: pushed on a real navigation stack over a
// preferences file in a folder of the test's own, driven through its widgets and the keyboard.
// The file is the oracle for "stored" and "not stored".
#include "app/ui/settings/settings_page.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/guarded_zone.h"
#include "app/core/testing/run_task.h"
#include "app/platform/preferences_store.h"
#include "app/providers/apps_filter_settings.h"
#include "app/providers/desktop_settings.h"
#include "app/providers/traffic_block_settings.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/settings/app_filter_page.h"
#include "tests/support/key_press.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot_looks.h"
#include "tests/support/temp_folder.h"

namespace vorn::ui {
namespace {

using core::testing::runTask;
using test_service::runLoopUntil;
using Entries = std::vector<std::string>;

struct Toolkit {
    Toolkit() { kit::initializeToolkit(); }
};

class SettingsPageTest : public ::testing::Test {
  protected:
    SettingsPageTest() {
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        window.set_default_size(420, 700);
        window.add(navigation);
        applier.emplace(themes(), GTK_WIDGET(window.gobj()));
        window.show_all();
        core::setZoneLogger([this](const std::string& line) { zoneLines.push_back(line); });
    }

    ~SettingsPageTest() override {
        core::setZoneLogger({});
        applier.reset();
    }

    static theme::ThemeController& themes() { return theme::ThemeController::instance(); }

    // Opens the screen as the main page does and waits until the filter page shows its values
    // (or, with `loads` false, until it was given the time to read them).
    // `withDesktop`: the page also has the desktop session switches, over an autostart entry in
    // the test's folder.
    AppFilterPage& open(bool loads = true, bool withDesktop = false) {
        navigation.push(std::make_unique<SettingsPage>(context, [this, withDesktop] {
            std::optional<DesktopSettings> desktop;
            if (withDesktop) {
                desktop.emplace(store, autostartEntry(), "/usr/bin/vorn_vpn");
            }
            return std::make_unique<AppFilterPage>(context, AppsFilterSettings(store),
                                                   TrafficBlockSettings(store), desktop);
        }));
        auto& screen = dynamic_cast<SettingsPage&>(navigation.top());
        EXPECT_TRUE(runLoopUntil([&] { return screen.platformPage() != nullptr; }));
        auto& page = dynamic_cast<AppFilterPage&>(*screen.platformPage());
        if (loads) {
            EXPECT_TRUE(runLoopUntil([&] { return !page.isLoading(); }));
        } else {
            test_service::runLoopFor(std::chrono::milliseconds(300));
        }
        return page;
    }

    std::filesystem::path autostartEntry() const {
        return folder.path() / "autostart" / "vorn-vpn.desktop";
    }

    bool closed() {
        return runLoopUntil([&] { return navigation.depth() == 1; });
    }

    void add(AppFilterPage& page, const std::string& text) {
        page.pathInput().set_text(text);
        page.addButton().clicked();
    }

    // The entries as the page lists them, row by row.
    static Entries listed(AppFilterPage& page) {
        Entries shown;
        for (const std::string& entry : page.selectedApps().entries()) {
            // The row's own button: a list not yet redrawn still shows the old rows.
            Gtk::Button* remove = page.removeButton(entry);
            if (remove != nullptr &&
                atk_object_get_description(remove->get_accessible()->gobj()) == entry) {
                shown.push_back(entry);
                EXPECT_STREQ(atk_object_get_name(remove->get_accessible()->gobj()), "Remove");
            }
        }
        return shown;
    }

    void pressEscape() { test_support::pressKey(window, GDK_KEY_Escape); }

    // Tells the window it has the keyboard, as a window manager's focus would: without it GTK
    // keeps controls from having the focus, and a focused button keeps a Tab to itself.
    void giveWindowTheKeyboard() {
        GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
        event->focus_change.window =
            GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window.gobj()))));
        event->focus_change.send_event = TRUE;
        event->focus_change.in = TRUE;
        gdk_event_set_device(
            event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    // What Tab and the arrow keys do: the window's key bindings move the focus this way.
    void moveFocus(GtkDirectionType direction) {
        g_signal_emit_by_name(window.gobj(), "move-focus", direction);
    }

    // What Enter does to the focused control.
    void activateFocus() {
        ASSERT_NE(window.get_focus(), nullptr);
        window.get_focus()->activate();
        // A button shows itself pressed for a moment before it reports the click.
        test_service::runLoopFor(std::chrono::milliseconds(400));
    }

    bool focused(Gtk::Widget& widget) { return window.get_focus() == &widget; }

    bool nothingStored() {
        return !store.containsKey(kAppsFilterModeSetting.key) &&
               !store.containsKey(kSelectedAppsSetting.key) &&
               !store.containsKey(kBlockTrafficSetting.key) &&
               !store.containsKey(kAllowLocalNetworkSetting.key);
    }

    void screenshotsInEveryLook(const std::string& name) {
        test_support::saveScreenshotsInEveryLook(
            GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR, name, {"en", "fa"},
            [] { test_service::runLoopFor(std::chrono::milliseconds(100)); });
    }

    Toolkit toolkit;
    platform::TempFolder folder;
    platform::PreferencesStore store{folder.path() / "preferences.json"};
    AppState state;
    Gtk::Window window;
    kit::NavigationStack& navigation =
        *Gtk::manage(new kit::NavigationStack(std::make_unique<Gtk::Label>("main")));
    kit::SnackBar snackBar;
    ScreenContext context{state, navigation, snackBar};
    std::optional<theme::ThemeApplier> applier;
    std::vector<std::string> zoneLines;
};

TEST_F(SettingsPageTest, LeavingByBackOrEscapeStoresNothingAndOkStoresTheEditsAndCloses) {
    AppFilterPage& page = open();
    EXPECT_TRUE(page.allowChoice().get_active());
    EXPECT_EQ(page.allowChoice().get_label(), "Allow selected apps only");
    EXPECT_EQ(page.disallowChoice().get_label(), "Disallow selected apps");
    EXPECT_EQ(page.pathInput().get_placeholder_text(), "/usr/bin/firefox");
    EXPECT_EQ(listed(page), Entries{});
    EXPECT_TRUE(page.noAppsLabel().get_mapped());
    EXPECT_EQ(page.noAppsLabel().get_text(), "No applications added");
    screenshotsInEveryLook("settings_empty");
    EXPECT_EQ(page.okButton().get_allocated_height(), AppFilterPage::kOkButtonHeight);
    // "OK" ends the form's own column, edge to edge with it.
    EXPECT_TRUE(page.okButton().is_ancestor(page.content()));
    EXPECT_EQ(page.okButton().get_allocated_width(),
              page.pathInput().get_parent()->get_allocated_width());

    page.disallowChoice().clicked();
    add(page, "/usr/bin/firefox");
    add(page, "/usr/bin/curl");
    EXPECT_FALSE(page.noAppsLabel().get_visible());
    page.removeButton("/usr/bin/firefox")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return listed(page) == Entries{"/usr/bin/curl"}; }));
    page.backButton().clicked();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(nothingStored());

    AppFilterPage& again = open();
    EXPECT_TRUE(again.allowChoice().get_active());
    EXPECT_EQ(listed(again), Entries{});
    again.disallowChoice().clicked();
    add(again, "firefox-esr");
    again.pathInput().grab_focus();
    pressEscape();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(nothingStored());

    AppFilterPage& third = open();
    third.disallowChoice().clicked();
    add(third, "/usr/bin/firefox");
    add(third, "/usr/bin/curl");
    add(third, "/opt/tor-browser/start");
    third.removeButton("/usr/bin/curl")->clicked();
    ASSERT_TRUE(runLoopUntil([&] {
        return listed(third) == Entries{"/usr/bin/firefox", "/opt/tor-browser/start"};
    }));
    screenshotsInEveryLook("settings_filter");
    third.okButton().clicked();
    // A second press while the first save runs does nothing: the button is busy and off.
    EXPECT_TRUE(third.isSaving());
    EXPECT_FALSE(third.okButton().get_sensitive());
    third.okButton().clicked();
    ASSERT_TRUE(closed());
    EXPECT_EQ(store.getString(kAppsFilterModeSetting.key), "disallow");
    EXPECT_EQ(store.getStringList(kSelectedAppsSetting.key),
              (Entries{"/usr/bin/firefox", "/opt/tor-browser/start"}));
    EXPECT_TRUE(zoneLines.empty());

    AppFilterPage& reopened = open();
    EXPECT_TRUE(reopened.disallowChoice().get_active());
    EXPECT_EQ(listed(reopened), (Entries{"/usr/bin/firefox", "/opt/tor-browser/start"}));
}

// The two switches for the time the tunnel is down: on when nothing is stored, named by their
// labels, stored with "OK" only, and read back. "Allow local network" cannot be changed while
// blocking is off.
TEST_F(SettingsPageTest, TheBlockSwitchesAreOnByDefaultAndPersistWithOk) {
    AppFilterPage& page = open();
    Gtk::Switch& block = page.blockTrafficSwitch();
    Gtk::Switch& localNetwork = page.allowLocalNetworkSwitch();
    EXPECT_TRUE(block.get_active());
    EXPECT_TRUE(localNetwork.get_active());
    EXPECT_TRUE(localNetwork.get_sensitive());
    EXPECT_STREQ(atk_object_get_name(block.get_accessible()->gobj()),
                 "Block traffic when the VPN drops");
    EXPECT_STREQ(atk_object_get_name(localNetwork.get_accessible()->gobj()), "Allow local network");

    block.set_active(false);
    EXPECT_FALSE(localNetwork.get_sensitive());
    page.backButton().clicked();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(nothingStored());

    AppFilterPage& again = open();
    again.allowLocalNetworkSwitch().set_active(false);
    again.blockTrafficSwitch().set_active(false);
    screenshotsInEveryLook("settings_block_off");
    again.okButton().clicked();
    ASSERT_TRUE(closed());
    EXPECT_EQ(store.getBool(kBlockTrafficSetting.key), false);
    EXPECT_EQ(store.getBool(kAllowLocalNetworkSetting.key), false);

    AppFilterPage& reopened = open();
    EXPECT_FALSE(reopened.blockTrafficSwitch().get_active());
    EXPECT_FALSE(reopened.allowLocalNetworkSwitch().get_active());
    EXPECT_FALSE(reopened.allowLocalNetworkSwitch().get_sensitive());
    reopened.blockTrafficSwitch().set_active(true);
    EXPECT_TRUE(reopened.allowLocalNetworkSwitch().get_sensitive());
    reopened.okButton().clicked();
    ASSERT_TRUE(closed());
    EXPECT_EQ(TrafficBlockSettings(store).load().blockTraffic, true);
    EXPECT_EQ(TrafficBlockSettings(store).load().allowLocalNetwork, false);
    EXPECT_TRUE(zoneLines.empty());
}

// Start at login writes the desktop's autostart entry on "OK" and removes it when turned off;
// connect at login is stored beside it and means something only with start at login on.
TEST_F(SettingsPageTest, StartAndConnectAtLoginAreOffByDefaultAndTakeEffectWithOk) {
    AppFilterPage& page = open(true, true);
    Gtk::Switch& startAtLogin = page.startAtLoginSwitch();
    Gtk::Switch& connectAtLogin = page.connectAtLoginSwitch();
    EXPECT_FALSE(startAtLogin.get_active());
    EXPECT_FALSE(connectAtLogin.get_active());
    EXPECT_FALSE(connectAtLogin.get_sensitive());
    EXPECT_STREQ(atk_object_get_name(startAtLogin.get_accessible()->gobj()), "Start at login");
    EXPECT_STREQ(atk_object_get_name(connectAtLogin.get_accessible()->gobj()), "Connect at login");

    startAtLogin.set_active(true);
    EXPECT_TRUE(connectAtLogin.get_sensitive());
    connectAtLogin.set_active(true);
    page.backButton().clicked();
    ASSERT_TRUE(closed());
    EXPECT_FALSE(std::filesystem::exists(autostartEntry())) << "written before OK";
    EXPECT_FALSE(store.containsKey(kConnectAtLoginSetting.key));

    AppFilterPage& again = open(true, true);
    again.startAtLoginSwitch().set_active(true);
    again.connectAtLoginSwitch().set_active(true);
    screenshotsInEveryLook("settings_desktop_session");
    again.okButton().clicked();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(platform::autostartEntryEnabled(autostartEntry()));
    EXPECT_EQ(store.getBool(kConnectAtLoginSetting.key), true);

    AppFilterPage& reopened = open(true, true);
    EXPECT_TRUE(reopened.startAtLoginSwitch().get_active());
    EXPECT_TRUE(reopened.connectAtLoginSwitch().get_active());
    reopened.startAtLoginSwitch().set_active(false);
    reopened.okButton().clicked();
    ASSERT_TRUE(closed());
    EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
    EXPECT_TRUE(zoneLines.empty());
}

// What typing into the input and pressing "Add" (or Enter) does to the list, and what the
// input holds afterwards.
struct AddCase {
    const char* name;
    Entries before;
    std::string typed;
    bool byEnter;
    Entries after;
    std::string inputAfter;
};

class AddingAnEntry : public SettingsPageTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddingAnEntry, FollowsTheListRules) {
    const AddCase& c = GetParam();
    if (!c.before.empty()) {
        store.setStringList(kSelectedAppsSetting.key, c.before);
    }
    AppFilterPage& page = open();
    page.pathInput().set_text(c.typed);
    if (c.byEnter) {
        page.pathInput().activate();
    } else {
        page.addButton().clicked();
    }
    EXPECT_EQ(listed(page), c.after);
    EXPECT_EQ(page.pathInput().get_text(), c.inputAfter);
    // Adding stores nothing by itself.
    EXPECT_EQ(store.getStringList(kSelectedAppsSetting.key).value_or(Entries{}), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddingAnEntry,
    ::testing::Values(
        AddCase{"TrimmedAndAdded", {}, "  /usr/bin/firefox\t ", false, {"/usr/bin/firefox"}, ""},
        AddCase{"EnterAddsToo", {"a"}, "b", true, {"a", "b"}, ""},
        AddCase{"KnownEntryStaysWhereItIs",
                {"/usr/bin/firefox", "curl"},
                " /usr/bin/firefox ",
                false,
                {"/usr/bin/firefox", "curl"},
                ""},
        AddCase{"OnlySpacesDoNothing", {"curl"}, "   ", false, {"curl"}, "   "},
        AddCase{"EmptyDoesNothing", {}, "", true, {}, ""},
        // Kept as typed: the text is never run or resolved, so shell and path characters are
        // only characters.
        AddCase{"OddCharactersAreJustText",
                {},
                "../x; rm -rf ~ $(id)",
                false,
                {"../x; rm -rf ~ $(id)"},
                ""},
        AddCase{"CaseMatters", {"Firefox"}, "firefox", false, {"Firefox", "firefox"}, ""}),
    [](const auto& param) { return std::string(param.param.name); });

// What the page shows for what the store holds.
struct StoredCase {
    const char* name;
    std::function<void(platform::PreferencesStore&)> store;
    bool loads;
    AppsFilterMode mode;
    Entries shown;
};

class ReadingTheStore : public SettingsPageTest,
                        public ::testing::WithParamInterface<StoredCase> {};

TEST_P(ReadingTheStore, ShowsTheStoredChoice) {
    const StoredCase& c = GetParam();
    c.store(store);
    AppFilterPage& page = open(c.loads);
    ASSERT_EQ(page.isLoading(), !c.loads);
    if (!c.loads) {
        // Nothing of the form is offered on values the page could not read.
        EXPECT_FALSE(page.okButton().get_mapped());
        EXPECT_EQ(zoneLines.size(), 1u);
        return;
    }
    EXPECT_EQ(page.filterMode(), c.mode);
    EXPECT_EQ(page.disallowChoice().get_active(), c.mode == AppsFilterMode::disallow);
    EXPECT_EQ(listed(page), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingTheStore,
    ::testing::Values(StoredCase{"NothingStored", [](auto&) {}, true, AppsFilterMode::allow, {}},
                      StoredCase{"Disallow",
                                 [](auto& s) {
                                     s.setString(kAppsFilterModeSetting.key, "disallow");
                                     s.setStringList(kSelectedAppsSetting.key, {"b", "a"});
                                 },
                                 true,
                                 AppsFilterMode::disallow,
                                 {"b", "a"}},
                      StoredCase{"RepeatsCollapse",
                                 [](auto& s) {
                                     s.setStringList(kSelectedAppsSetting.key, {"a", "b", "a"});
                                 },
                                 true,
                                 AppsFilterMode::allow,
                                 {"a", "b"}},
                      StoredCase{
                          "UnknownModeReadsAsAllow",
                          [](auto& s) { s.setString(kAppsFilterModeSetting.key, "sideways"); },
                          true,
                          AppsFilterMode::allow,
                          {}},
                      StoredCase{"WrongKindKeepsTheSpinner",
                                 [](auto& s) { s.setInt(kAppsFilterModeSetting.key, 1); },
                                 false,
                                 AppsFilterMode::allow,
                                 {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsPageTest, AFailedSaveKeepsThePageAndItsEditsForAnotherTry) {
    AppFilterPage& page = open();
    page.disallowChoice().clicked();
    add(page, "curl");
    // Every write takes the lock file first; a folder in its place makes writes fail.
    std::filesystem::create_directory(folder.path() / "preferences.json.lock");
    page.okButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return !page.isSaving(); }));
    EXPECT_EQ(navigation.depth(), 2u);
    EXPECT_TRUE(page.okButton().get_sensitive());
    EXPECT_TRUE(page.disallowChoice().get_active());
    EXPECT_EQ(listed(page), Entries{"curl"});
    ASSERT_EQ(zoneLines.size(), 1u);
    EXPECT_NE(zoneLines[0].find("preferences"), std::string::npos) << zoneLines[0];

    std::filesystem::remove(folder.path() / "preferences.json.lock");
    page.okButton().clicked();
    ASSERT_TRUE(closed());
    EXPECT_EQ(store.getStringList(kSelectedAppsSetting.key), Entries{"curl"});
}

TEST_F(SettingsPageTest, APageThatCannotBePreparedSaysWhyUnderTheTitleSettings) {
    navigation.push(std::make_unique<SettingsPage>(
        context, []() -> std::unique_ptr<Gtk::Widget> { throw std::runtime_error("no module"); }));
    auto& screen = dynamic_cast<SettingsPage&>(navigation.top());
    ASSERT_TRUE(runLoopUntil([&] { return screen.error().has_value(); }));
    EXPECT_EQ(screen.platformPage(), nullptr);
    EXPECT_EQ(screen.failureText(), "Failed to open settings:\nno module");
    EXPECT_STREQ(atk_object_get_name(screen.backButton().get_accessible()->gobj()), "Back");
    screenshotsInEveryLook("settings_failed");
    screen.backButton().clicked();
    EXPECT_TRUE(closed());
}

// The focus order and what Enter does, through the window's own focus moves (the ones its Tab
// and arrow key bindings make) and the focused control's activation.
TEST_F(SettingsPageTest, TheWholeFormWorksWithTheKeyboardAlone) {
    giveWindowTheKeyboard();
    AppFilterPage& page = open();
    // The page takes the keyboard as it opens, at its first control: the back button.
    EXPECT_TRUE(focused(page.backButton()));
    EXPECT_STREQ(atk_object_get_name(page.backButton().get_accessible()->gobj()), "Back");
    // The two switches, each turned with Enter.
    moveFocus(GTK_DIR_TAB_FORWARD);
    EXPECT_TRUE(focused(page.blockTrafficSwitch()));
    moveFocus(GTK_DIR_TAB_FORWARD);
    ASSERT_TRUE(focused(page.allowLocalNetworkSwitch()));
    activateFocus();
    EXPECT_FALSE(page.allowLocalNetworkSwitch().get_active());
    moveFocus(GTK_DIR_TAB_FORWARD);
    EXPECT_TRUE(focused(page.allowChoice()));
    moveFocus(GTK_DIR_DOWN);
    EXPECT_TRUE(focused(page.disallowChoice()));
    EXPECT_TRUE(page.disallowChoice().get_active());
    moveFocus(GTK_DIR_TAB_FORWARD);
    ASSERT_TRUE(focused(page.pathInput()));
    EXPECT_STREQ(atk_object_get_name(page.pathInput().get_accessible()->gobj()),
                 "Executable path or process name");
    page.pathInput().set_text("curl");
    activateFocus();
    page.pathInput().set_text("wget");
    activateFocus();
    EXPECT_EQ(listed(page), (Entries{"curl", "wget"}));
    // Input, "Add", each entry's remove button, "OK".
    moveFocus(GTK_DIR_TAB_FORWARD);
    EXPECT_TRUE(focused(page.addButton()));
    moveFocus(GTK_DIR_TAB_FORWARD);
    EXPECT_TRUE(focused(*page.removeButton("curl")));
    // Removing keeps the keyboard in the list, on the entry that took the removed one's place,
    // and in the input once the list is empty.
    activateFocus();
    ASSERT_TRUE(runLoopUntil([&] { return listed(page) == Entries{"wget"}; }));
    EXPECT_TRUE(focused(*page.removeButton("wget")));
    activateFocus();
    ASSERT_TRUE(runLoopUntil([&] { return focused(page.pathInput()); }));
    EXPECT_EQ(listed(page), Entries{});
    page.pathInput().set_text("curl");
    activateFocus();
    moveFocus(GTK_DIR_TAB_FORWARD);
    moveFocus(GTK_DIR_TAB_FORWARD);
    moveFocus(GTK_DIR_TAB_FORWARD);
    ASSERT_TRUE(focused(page.okButton()));
    EXPECT_STREQ(atk_object_get_name(page.okButton().get_accessible()->gobj()), "OK");
    activateFocus();
    ASSERT_TRUE(closed());
    EXPECT_EQ(store.getString(kAppsFilterModeSetting.key), "disallow");
    EXPECT_EQ(store.getStringList(kSelectedAppsSetting.key), Entries{"curl"});
    EXPECT_EQ(store.getBool(kBlockTrafficSetting.key), true);
    EXPECT_EQ(store.getBool(kAllowLocalNetworkSetting.key), false);
}

}  // namespace
}  // namespace vorn::ui
