// Tests the settings' line on DNS while connected: the page reads the DNS mode from the session
// controller's setup status (the real controller, against a scripted engine channel on a
// ManualClock) and follows it when a later setup check changes it. Screenshots go to
// build/screenshots/settings.
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>

#include "app/core/testing/run_task.h"
#include "app/providers/apps_filter_settings.h"
#include "app/providers/traffic_block_settings.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/settings/app_filter_page.h"
#include "tests/support/screenshot_looks.h"
#include "tests/support/temp_folder.h"
#include "tests/support/vpn_fixture.h"

namespace vorn::ui {
namespace {

using core::testing::runTask;

// Has to stay ahead of the widget members, which need an initialised toolkit when they are
// constructed.
struct Toolkit {
    Toolkit() { kit::initializeToolkit(); }
};

// Everything else is reported ready, so the DNS mode is the one thing that differs between two
// checks. The blocked flag follows from it: "none" gives true, any other mode false.
embedder::EncodableValue setupWithDns(const std::string& mode) {
    return embedder::EncodableMap{{"xray_ready", true},
                                  {"helper_ready", true},
                                  {"in_group", true},
                                  {"group_pending_login", false},
                                  {"nftables_ready", true},
                                  {"dns_mode", mode},
                                  {"dns_blocked", mode == "none"},
                                  {"fix_commands", embedder::EncodableList{}}};
}

class SettingsDnsTest : public vpn_test::VpnProviderTest {
  protected:
    SettingsDnsTest() {
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        // Points at the provider without owning it; the base fixture keeps it alive longer than
        // this class's members. It is set before the page is built, because the page gets the
        // state through context.
        state.vpn = std::shared_ptr<VpnProvider>(std::shared_ptr<void>{}, provider.get());
        page = std::make_unique<AppFilterPage>(context, AppsFilterSettings(store),
                                               TrafficBlockSettings(store));
        window.set_default_size(420, 700);
        window.add(*page);
        applier.emplace(themes(), GTK_WIDGET(window.gobj()));
        window.show_all();
        settle();
    }

    // The page is dropped while the window, state and stores it was built with still exist;
    // settling afterwards handles the events its removal queued.
    ~SettingsDnsTest() override {
        applier.reset();
        page.reset();
        settle();
    }

    static theme::ThemeController& themes() { return theme::ThemeController::instance(); }

    void settle() {
        // Five rounds of 200 ms, so each call moves the manual clock on by one second.
        for (int round = 0; round < 5; ++round) {
            clock.advance(std::chrono::milliseconds(200));
            while (gtk_events_pending()) {
                gtk_main_iteration_do(false);
            }
        }
    }

    // The answer is scripted before the check starts, and settle() must see the check through: its
    // result goes to a local variable that is gone once this function returns.
    void checkSetup(const std::string& mode) {
        engine.script("checkSetup", {vpn_test::success(setupWithDns(mode))});
        vpn_test::Ended<std::optional<SetupStatus>> checked;
        start(provider->checkSetup(), &checked);
        settle();
    }

    // The line as shown: empty while it is hidden.
    std::string shown() {
        Gtk::Label& line = page->dnsModeLabel();
        // Visibility is read from the parent, as it is the parent that is hidden: the label could
        // still count as visible and hold an old text.
        return line.get_parent()->get_visible() ? line.get_text().raw() : std::string();
    }

    Toolkit toolkit;
    // Comes before the store, so the folder exists when the store gets its path and outlives the
    // store at the end.
    platform::TempFolder folder;
    platform::PreferencesStore store{folder.path() / "preferences.json"};
    AppState state;
    kit::NavigationStack pages{std::make_unique<Gtk::Label>("root")};
    kit::SnackBar snackBar;
    ScreenContext context{state, pages, snackBar};
    Gtk::Window window;
    // A pointer, because the page can be built only once state.vpn is set in the constructor's
    // body.
    std::unique_ptr<AppFilterPage> page;
    std::optional<theme::ThemeApplier> applier;
};

TEST_F(SettingsDnsTest, TheBlockCardNamesWhoGetsTheTunnelsDns) {
    EXPECT_EQ(shown(), "") << "before any setup check";
    // The order matters. The two modes without a text follow ones that have it, so a line left
    // standing would be noticed; the last mode has a text again, which proves that the line comes
    // back and leaves it visible for the screenshots.
    const std::pair<std::string, std::string> cases[] = {
        {"resolved",
         "systemd-resolved sends every lookup to the VPN's name servers through the tunnel."},
        {"resolvconf", "resolvconf puts the VPN's name servers first in /etc/resolv.conf."},
        {"direct",
         "Vorn-VPN writes /etc/resolv.conf itself and puts yours back when you disconnect."},
        {"none",
         "/etc/resolv.conf is locked (immutable or append-only), so the VPN cannot point this "
         "computer's DNS at the tunnel."},
        // A host that could not tell, or a mode of a newer helper: nothing rather than a guess.
        {"", ""},
        {"somethingnew", ""},
        {"networkmanager", "NetworkManager is given the VPN's name servers until you disconnect."},
    };
    for (const auto& [mode, text] : cases) {
        checkSetup(mode);
        EXPECT_EQ(shown(), text) << mode;
    }
    test_support::saveScreenshotsInEveryLook(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                             "settings_dns_mode", {"en", "fa"},
                                             [this] { settle(); });
}

}  // namespace
}  // namespace vorn::ui
