// The status icon and the window on the desktop, in-process under Xvfb on a private session bus:
// a StatusNotifierWatcher played by python-dbusmock (with or without a host registered), the
// real libayatana-appindicator item, read back over D-Bus as a panel reads it (its IconName and
// its com.canonical.dbusmenu layout, whose items are clicked the same way), and the real session
// controller against a scripted engine on a ManualClock.
#include "app/ui/desktop/status_icon.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/testing/run_task.h"
#include "app/platform/status_notifier_hosts.h"
#include "app/providers/auth_provider.h"
#include "app/services/device_identity_service.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/desktop/desktop_window.h"
#include "app/ui/kit/handy.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot_looks.h"
#include "tests/support/vpn_fixture.h"
#include "tests/ui/desktop/status_item.h"

namespace vorn::ui {
namespace {

using namespace std::chrono_literals;
using desktop_test::kItemPath;
using test_support::DbusMock;

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";

// A type of its own so that the toolkit is set up while the fixture's members are built, ahead of
// the ones declared after it.
struct Toolkit {
    Toolkit() { kit::initializeToolkit(); }
};

// The template takes the host flag as JSON. With false the watcher still accepts an item's
// registration but reports that nobody displays it, which is how a registered icon can remain
// unseen.
std::unique_ptr<DbusMock> watcher(bool hostRegistered) {
    return std::make_unique<DbusMock>(DbusMock::ourTemplate("status_notifier_watcher"), kWatcher,
                                      "/StatusNotifierWatcher",
                                      hostRegistered ? R"({"host": true})" : R"({"host": false})");
}

// Runs the icon against the provider of the base fixture and looks at it from outside, through
// item, as a panel would. Its three actions only count or record, so a test can tell what a click
// set off without a real window or a real quit.
class StatusIconTest : public vpn_test::VpnProviderTest {
  protected:
    StatusIconTest() {
        core::testing::runTask(theme::ThemeController::instance().changeLanguage("en"));
        engine.script("isRunning", {vpn_test::success(false)});
        auto identity = std::make_shared<DeviceIdentityService>(preferences);
        // An aliasing pointer with an empty owner: it points at the provider but never deletes it,
        // since the base fixture owns it. It is valid because state, a member of this class, is
        // destroyed before the base.
        state.vpn = std::shared_ptr<VpnProvider>(std::shared_ptr<void>{}, provider.get());
        state.auth = std::make_shared<AuthProvider>(
            std::make_shared<AuthService>(secureStore, networkService, http), identity, preferences,
            networkService);
        // With a server chosen, the menu has a name to show in its second line and Connect has
        // something to connect to.
        vpn_test::VpnServer frankfurt = vpn_test::server(1, "198.51.100.7");
        frankfurt.name = "Frankfurt";
        vpn_test::Ended<void> selected;
        start(provider->updateServer(std::nullopt, frankfurt, false), &selected);
        settle();
    }

    ~StatusIconTest() override {
        // The icon goes first and the loop is turned once more, so that work it leaves behind runs
        // while the clock, the engine and the provider still exist.
        icon.reset();
        settle();
    }

    void makeIcon() {
        icon = std::make_unique<StatusIcon>(
            state, StatusIcon::Actions{[this] { ++windowsShown; }, [this] { ++quits; },
                                       [this](const std::string& text) { told.push_back(text); }});
    }

    // Moves the clock by 5 x 200 ms, one second in all, in about 50 ms of real time. Clock and
    // loop take turns because a timer can queue work for the loop, and that work can set the next
    // timer.
    void settle() {
        for (int round = 0; round < 5; ++round) {
            clock.advance(200ms);
            test_service::runLoopFor(10ms);
        }
    }

    // Clicks the menu item with this label as the panel does, over com.canonical.dbusmenu.
    void click(const std::string& label) {
        ASSERT_TRUE(item.click(label)) << label;
        settle();
    }

    std::string itemText(const char* property) const { return item.text(property); }
    std::vector<std::string> menuLabels() const { return item.menuLabels(); }
    std::optional<desktop_test::MenuEntry> menuEntry(const std::string& label) const {
        return item.entry(label);
    }

    // The name travels over D-Bus and changes some time after the session does, so it is polled
    // for up to 5 real seconds.
    [[nodiscard]] bool iconBecomes(const std::string& name) {
        return test_service::runLoopUntil([&] { return itemText("IconName") == name; }, 5s);
    }

    // Compares the whole menu in order, with --- for a separator, so an item too many, missing or
    // moved fails as well as a wrong label.
    [[nodiscard]] bool menuReads(const std::vector<std::string>& labels) {
        return test_service::runLoopUntil([&] { return menuLabels() == labels; }, 5s);
    }

    Toolkit toolkit;
    AppState state;
    // The icon lives in this very process, so the item is looked up under the test's own bus name.
    desktop_test::StatusItem item{desktop_test::ownBusName()};
    // Declared after state, so it is destroyed before the providers it was given, even without the
    // reset in the destructor.
    std::unique_ptr<StatusIcon> icon;
    int windowsShown = 0;
    int quits = 0;
    // What the icon wanted the user to read, in order; it stays empty as long as nothing was
    // refused.
    std::vector<std::string> told;
};

TEST_F(StatusIconTest, RegistersAndItsIconAndMenuFollowTheSession) {
    const std::unique_ptr<DbusMock> tray = watcher(true);
    ASSERT_TRUE(tray->ok());
    makeIcon();
    ASSERT_TRUE(test_service::runLoopUntil([&] { return icon->registered().value(); }));
    const auto itemsRegistered = tray->calls("RegisterStatusNotifierItem");
    // Exactly one: a second registration would put the same icon in the tray twice or hide a
    // needless retry.
    ASSERT_EQ(itemsRegistered.size(), 1u);
    const gchar* registered = nullptr;
    g_variant_get(itemsRegistered[0].get(), "(&s)", &registered);
    EXPECT_STREQ(registered, kItemPath);
    EXPECT_EQ(itemText("Id"), "com.quendril.vornvpn");
    EXPECT_EQ(itemText("Title"), "Vorn-VPN");
    EXPECT_EQ(itemText("Status"), "Active");

    EXPECT_TRUE(iconBecomes("network-vpn-disconnected-symbolic"));
    EXPECT_EQ(itemText("IconAccessibleDesc"), "Disconnected");
    ASSERT_TRUE(
        menuReads({"Disconnected", "Frankfurt", "---", "Connect", "Show window", "---", "Quit"}));
    // Not dimmed (too faint to read): the state lines show the window, which tells the rest.
    EXPECT_TRUE(menuEntry("Disconnected")->enabled);
    EXPECT_TRUE(menuEntry("Frankfurt")->enabled);
    EXPECT_TRUE(menuEntry("Connect")->enabled);
    click("Disconnected");
    ASSERT_TRUE(test_service::runLoopUntil([&] { return windowsShown == 1; }));
    // Back to zero, so that the count near the end speaks for Show window alone.
    windowsShown = 0;

    // Connect from the menu goes through the connection flow: the access question first.
    engine.script("start", {vpn_test::Hold{}});
    click("Connect");
    ASSERT_EQ(provider->state(), VpnViewState::connecting);
    // The access question was put once, for server 1, the Frankfurt chosen in the constructor.
    EXPECT_EQ(askedFor, std::vector<std::int64_t>{1});
    EXPECT_TRUE(iconBecomes("network-vpn-acquiring-symbolic"));
    ASSERT_TRUE(
        menuReads({"Connecting", "Frankfurt", "---", "Connect", "Show window", "---", "Quit"}));
    EXPECT_FALSE(menuEntry("Connect")->enabled) << "nothing to press while a start runs";

    engine.script("isRunning", {vpn_test::success(true)});
    engine.script("checkLinuxTunnel", {vpn_test::success(true)});
    // Answers the held start only now that both scripts are set, because the flow goes on to ask
    // the engine about the running tunnel.
    engine.held().front()->RespondSuccess({});
    engine.held().clear();
    settle();
    ASSERT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_TRUE(iconBecomes("network-vpn-symbolic"));
    ASSERT_TRUE(
        menuReads({"Connected", "Frankfurt", "---", "Disconnect", "Show window", "---", "Quit"}));

    // The watchdog ends the session and keeps the block: the icon says traffic is blocked, and
    // Disconnect is the way out.
    for (int second = 0; second < 22; ++second) {
        clock.advance(1s);
    }
    setInterface("eth0", "down", "0");
    for (int second = 0; second < 6; ++second) {
        clock.advance(1s);
    }
    ASSERT_EQ(provider->state(), VpnViewState::reconnectRequired);
    ASSERT_TRUE(provider->trafficBlocked());
    EXPECT_TRUE(iconBecomes("network-vpn-no-route-symbolic"));
    ASSERT_TRUE(menuReads(
        {"Traffic blocked", "Frankfurt", "---", "Disconnect", "Show window", "---", "Quit"}));

    // The engine must report itself stopped once the user disconnects, so this is scripted before
    // the click.
    engine.script("isRunning", {vpn_test::success(false)});
    click("Disconnect");
    settle();
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_FALSE(provider->trafficBlocked());
    // The last stop asked the engine to lift the block; otherwise the user would be idle and still
    // offline.
    EXPECT_EQ(stopsKeepBlocking().back(), false);
    EXPECT_TRUE(iconBecomes("network-vpn-disconnected-symbolic"));
    EXPECT_TRUE(told.empty());

    click("Show window");
    EXPECT_EQ(windowsShown, 1);
    click("Quit");
    EXPECT_EQ(quits, 1);
}

TEST_F(StatusIconTest, TheMenuSpeaksTheLanguageInForceAndARefusalIsTold) {
    const std::unique_ptr<DbusMock> tray = watcher(true);
    ASSERT_TRUE(tray->ok());
    makeIcon();
    ASSERT_TRUE(test_service::runLoopUntil([&] { return icon->registered().value(); }));
    core::testing::runTask(theme::ThemeController::instance().changeLanguage("fa"));
    // The open menu is relabelled without a new icon. The server's name is data and stays as it
    // is.
    EXPECT_TRUE(menuReads({"قطع شده", "Frankfurt", "---", "اتصال", "نمایش پنجره", "---", "خروج"}))
        << ::testing::PrintToString(menuLabels());
    core::testing::runTask(theme::ThemeController::instance().changeLanguage("en"));

    // Set while idle, so the refusal meets the connect at its first question, before the engine is
    // involved.
    access = {{"can_start", false}, {"message", "Not now"}};
    ASSERT_TRUE(
        menuReads({"Disconnected", "Frankfurt", "---", "Connect", "Show window", "---", "Quit"}));
    click("Connect");
    // The service's own message is passed on word for word, and the next line shows that no start
    // was tried.
    EXPECT_EQ(told, std::vector<std::string>{"Not now"});
    EXPECT_EQ(engine.callsOf("start"), 0u);
}

// What closing the window does depends on whether the icon can be seen.
TEST_F(StatusIconTest, ClosingKeepsTheWindowOnlyWhileATrayShowsTheIcon) {
    // Both conditions count: of the three cases, only a watcher with a host keeps the window. A
    // registered icon alone is not enough.
    struct Case {
        const char* name;
        bool watcher;
        bool hostRegistered;
        bool keptInIcon;
    };
    for (const Case& c : {Case{"a tray shows the icon", true, true, true},
                          Case{"a watcher without a host", true, false, false},
                          Case{"no watcher", false, false, false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DbusMock> tray = c.watcher ? watcher(c.hostRegistered) : nullptr;
        platform::StatusNotifierHosts hosts;
        makeIcon();
        // Until the bus has answered, a false in present() could also mean not known yet.
        ASSERT_TRUE(test_service::runLoopUntil([&] { return hosts.answered().value(); }));
        if (c.watcher) {
            // Without a watcher there is nothing to register with, and this wait could only time
            // out.
            ASSERT_TRUE(test_service::runLoopUntil([&] { return icon->registered().value(); }));
        }
        EXPECT_EQ(hosts.present().value(), c.hostRegistered);

        // Made as the host makes its window: in C, so that an unhandled close destroys it.
        Gtk::Window* window = Glib::wrap(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
        bool destroyed = false;
        // The flag decides what may still be touched: after the destroy, neither the wrapper nor
        // the C window is used again.
        g_signal_connect(window->gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) {
                             *static_cast<bool*>(flag) = true;
                         }),
                         &destroyed);
        window->show();
        {
            // The inner block ends desktop before the window is destroyed by hand below. The last
            // argument, false, makes this an ordinary start, not a hidden one.
            DesktopWindow desktop(*window, icon->registered(), hosts.present(), false);
            EXPECT_EQ(desktop.inIcon(), c.keptInIcon);
            gtk_window_close(window->gobj());
            // GTK delivers the close request from the main loop, so nothing has happened to the
            // window until the loop has turned.
            settle();
            EXPECT_EQ(destroyed, !c.keptInIcon);
            if (!destroyed) {
                EXPECT_FALSE(window->get_visible());
                desktop.present();
                EXPECT_TRUE(window->get_visible());
            }
        }
        if (!destroyed) {
            // A kept window is only hidden, and GTK holds on to a toplevel until it is destroyed
            // explicitly.
            gtk_widget_destroy(GTK_WIDGET(window->gobj()));
        }
        // The next case makes its own icon against another watcher, so this one leaves the bus
        // first.
        icon.reset();
        settle();
    }
}

// A start with --hidden stays in the icon where a tray shows it, and is shown (minimised) where
// none does, or once the tray goes away.
TEST_F(StatusIconTest, AHiddenStartIsShownMinimisedWhereNoTrayShowsTheIcon) {
    {
        std::unique_ptr<DbusMock> tray = watcher(true);
        ASSERT_TRUE(tray->ok());
        platform::StatusNotifierHosts hosts;
        makeIcon();
        Gtk::Window window;
        DesktopWindow desktop(window, icon->registered(), hosts.present(), true);
        ASSERT_TRUE(test_service::runLoopUntil([&] { return desktop.inIcon(); }));
        // One second past the wait for the icon: the window must stay hidden for good, not just
        // until the timer fires.
        clock.advance(DesktopWindow::kIconWait + 1s);
        settle();
        EXPECT_FALSE(window.get_visible());

        // Takes the watcher off the bus in mid-run, as when a panel crashes or is closed.
        tray->stop();
        ASSERT_TRUE(test_service::runLoopUntil([&] { return !hosts.present().value(); }));
        settle();
        EXPECT_TRUE(window.get_visible()) << "a window hidden in a tray that went away is lost";
        icon.reset();
    }
    settle();
    platform::StatusNotifierHosts hosts;
    makeIcon();
    Gtk::Window window;
    DesktopWindow desktop(window, icon->registered(), hosts.present(), true);
    ASSERT_TRUE(test_service::runLoopUntil([&] { return hosts.answered().value(); }));
    // This turns the clock by only one second, less than the wait for the icon, so the window is
    // not due yet even though the bus has already said that no host is there.
    settle();
    EXPECT_FALSE(window.get_visible()) << "shown before the icon had its time to appear";
    // Together with the second above, the clock is now past the full wait, and the window has to
    // appear.
    clock.advance(DesktopWindow::kIconWait);
    settle();
    EXPECT_TRUE(window.get_visible());
}

// The menu as GTK draws it where the desktop pops it up itself (a tray of the XEmbed kind): the
// state and server lines in the menu's own text colour, connected, in every look. Saved to build/screenshots/desktop.
TEST_F(StatusIconTest, TheMenuAsItIsDrawn) {
    makeIcon();
    // Scripted before connect(), so the menu is drawn in the connected state.
    engine.script("isRunning", {vpn_test::success(true)});
    connect();
    Gtk::Window window;
    window.set_default_size(320, 240);
    theme::ThemeApplier applier(theme::ThemeController::instance(), GTK_WIDGET(window.gobj()));
    window.show_all();
    settle();
    icon->menu().popup_at_widget(&window, Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST,
                                 nullptr);
    settle();
    // A menu is drawn in a popup window of its own, not inside the window it is anchored to, so
    // that popup is what gets saved.
    GtkWidget* popup = gtk_widget_get_toplevel(GTK_WIDGET(icon->menu().gobj()));
    ASSERT_TRUE(gtk_widget_get_mapped(popup));
    // The callback lets the menu redraw between a change of look and its picture. Persian is
    // included because it runs from right to left and mirrors the layout.
    test_support::saveScreenshotsInEveryLook(popup, VORN_SCREENSHOT_DIR, "status_icon_menu",
                                             {"en", "fa"}, [this] { settle(); });
    icon->menu().popdown();
    // The screenshots leave the shared controller in the last look they used; language and mode
    // are put back for whatever runs next.
    core::testing::runTask(theme::ThemeController::instance().changeLanguage("en"));
    core::testing::runTask(
        theme::ThemeController::instance().setThemeMode(theme::ThemeMode::light));
}

}  // namespace
}  // namespace vorn::ui
