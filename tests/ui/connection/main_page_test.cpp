// The main page with its connection controls in the three looks a user meets most: idle,
// connecting and connected, in English and Persian, light and dark. The session controller is
// the real one against a scripted engine on a ManualClock; sign-in, data and traffic state
// objects are the real ones against a service that answers nothing, so the page shows signed
// out with zero traffic.
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>

#include "app/core/testing/run_task.h"
#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/startup_sequence.h"
#include "app/services/device_identity_service.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/app_state.h"
#include "app/ui/connection/session_status_text.h"
#include "app/ui/connection/vpn_home_page.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/width_cap.h"
#include "app/ui/servers/servers_page.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot_looks.h"
#include "tests/support/vpn_fixture.h"

namespace vorn::ui {
namespace {

using core::testing::runTask;
using kit::texts;
using vpn_test::Hold;

// A member of this type, declared ahead of the widgets, has its constructor run before theirs, so
// GTK is up by the time the first label or window is built.
struct Toolkit {
    Toolkit() { kit::initializeToolkit(); }
};

class MainPageTest : public vpn_test::VpnProviderTest {
  protected:
    // The body runs once the fixture's base and all members below are built. The order inside
    // matters: look, engine answers, state objects, selected server and start-up come first, and
    // the page is built on top of them.
    MainPageTest() {
        // The theme controller is one instance for the whole process, so a language or mode chosen
        // by an earlier test would still hold here. The tests compare English text and need a
        // known start.
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        // Scripted before start-up begins, so that a question about a running tunnel is answered
        // with no and the page opens idle.
        engine.script("isRunning", {vpn_test::success(false)});
        auto identity = std::make_shared<DeviceIdentityService>(preferences);
        // An aliasing shared_ptr with an empty owner: it points at the fixture's provider but
        // never deletes it. The provider belongs to the base class, whose members are destroyed
        // after `state`, so the pointer does not outlive it.
        state.vpn = std::shared_ptr<VpnProvider>(std::shared_ptr<void>{}, provider.get());
        state.auth = std::make_shared<AuthProvider>(
            std::make_shared<AuthService>(secureStore, networkService, http), identity, preferences,
            networkService);
        state.api = std::make_shared<ApiProvider>(api, networkService);
        state.deviceUsage = std::make_shared<DeviceUsageProvider>(api, identity, networkService);
        // The access-code dialog was answered at an earlier start.
        vpn_test::Ended<void> answered;
        start(state.auth->markCodePromptShown(), &answered);
        vpn_test::VpnServer frankfurt = vpn_test::server(1, "198.51.100.7");
        frankfurt.name = "Frankfurt";
        frankfurt.flag = "🇩🇪";
        vpn_test::Ended<void> selected;
        start(provider->updateServer(std::nullopt, frankfurt, false), &selected);
        // The app's start-up, as the shell runs it, without the stored theme and with nothing
        // to register or prepare for notifications.
        StartupDependencies steps;
        steps.loadTheme = [] { return nothing(); };
        steps.registerDevice = [] { return nothing(); };
        steps.initNotifications = [] { return nothing(); };
        // The sequence works on the same auth and provider objects that the page sees through
        // `state`, so what start-up does shows on the page.
        state.startup = std::make_shared<StartupSequence>(*state.auth, *provider, state.deviceUsage,
                                                          std::move(steps));
        state.startup->start();
        page = std::make_unique<VpnHomePage>(context);
        // The page is the overlay's main child and the snack bar floats above it, so a message
        // takes no room from the page.
        shell.add(*page);
        shell.add_overlay(snackBar);
        window.set_default_size(420, 760);
        window.add(shell);
        // Held in an optional so that it can be attached after the window has its content and
        // dropped in the destructor before the window goes.
        applier.emplace(themes(), GTK_WIDGET(window.gobj()));
        window.show_all();
        settle();
    }

    // Teardown goes from the outside in. The theme applier leaves while its window still exists,
    // then the page is deleted while the state it reads is alive. The settle in between lets
    // events left over from the page run out before the start-up sequence and the members are
    // destroyed.
    ~MainPageTest() override {
        applier.reset();
        page.reset();
        settle();
        state.startup.reset();
    }

    // A coroutine that ends without doing anything; it fills the start-up steps these tests have
    // no use for.
    static core::Task<void> nothing() { co_return; }

    static theme::ThemeController& themes() { return theme::ThemeController::instance(); }

    // Time stands still on the ManualClock unless moved, so one call adds 5 × 200 ms = 1 s of
    // session time. The rounds alternate because handling events can start work that waits for the
    // clock, and a clock step can queue new events. Passing false keeps the iteration from
    // blocking when nothing is pending.
    void settle() {
        for (int round = 0; round < 5; ++round) {
            clock.advance(std::chrono::milliseconds(200));
            while (gtk_events_pending()) {
                gtk_main_iteration_do(false);
            }
        }
    }

    // Saves the window's present state in four languages, two of them written right to left. The
    // callback lets the page redraw after a change of look. Tests go on comparing English text
    // after this call, so they depend on the look being back to English when it returns.
    void screenshotsInEveryLook(const std::string& name) {
        test_support::saveScreenshotsInEveryLook(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                                 name, {"en", "ar", "ru", "fa"},
                                                 [this] { settle(); });
    }

    // Declaration order is part of the set-up: members are built from here downwards and destroyed
    // in reverse. The toolkit must precede the widgets, and the state, page stack and snack bar
    // must precede the context that is made from them.
    Toolkit toolkit;
    AppState state;
    // This stack is not placed in the window. Tests read its depth and top page instead; with just
    // the root label its depth is 1, so one opened page makes it 2.
    kit::NavigationStack pages{std::make_unique<Gtk::Label>("root")};
    kit::SnackBar snackBar;
    ScreenContext context{state, pages, snackBar};
    Gtk::Window window;
    Gtk::Overlay shell;
    // A pointer because the page is built late, in the constructor body, and must be deleted
    // early, in the destructor body.
    std::unique_ptr<VpnHomePage> page;
    std::optional<theme::ThemeApplier> applier;
};

// Walks one page through idle, connecting and connected without rebuilding it, so the page has to
// follow the provider's changes by itself.
TEST_F(MainPageTest, ShowsTheConnectionControlsIdleConnectingAndConnected) {
    // The start-up sequence has to be finished on the page before its controls are worth checking,
    // hence the fatal assertion.
    ASSERT_TRUE(page->started());
    EXPECT_EQ(page->serverSelector().serverName(), "Frankfurt");
    EXPECT_EQ(page->speedInfo().download().session, "0 B");
    EXPECT_EQ(page->powerButton().colour(), PowerColour::blue);
    // The state in words, with its own icon: colour is never the only sign.
    SessionStatusPanel& status = page->sessionStatus();
    EXPECT_EQ(status.line(), "Not connected");
    EXPECT_EQ(status.look(), SessionLook::notConnected);
    EXPECT_FALSE(status.detailsShown());
    screenshotsInEveryLook("main_page_idle");

    // Hold leaves the start call unanswered, so the session stays in connecting for as long as the
    // checks and screenshots need.
    engine.script("start", {Hold{}});
    vpn_test::Ended<void> connecting;
    start(provider->startVpn(std::nullopt, *provider->selectedServer()), &connecting);
    settle();
    ASSERT_EQ(provider->state(), VpnViewState::connecting);
    EXPECT_TRUE(page->busyOverlay().blocking());
    EXPECT_EQ(status.line(), "Connecting to Frankfurt…");
    EXPECT_EQ(status.step(), "Starting the tunnel and checking it");
    EXPECT_TRUE(status.spinning());
    // The busy layer covers the power button and no more: the words under it stay in sight.
    EXPECT_LE(page->busyOverlay().get_allocated_width(), PowerButtonWidget::kSide);
    EXPECT_LE(page->busyOverlay().get_allocated_height(), PowerButtonWidget::kSide);
    // The server row stays usable while connecting, since the busy layer does not reach it.
    EXPECT_TRUE(page->serverSelector().is_sensitive());
    screenshotsInEveryLook("main_page_connecting");

    // These answers must be in place before the held start is released: the work that follows the
    // release asks the engine again, and the earlier "not running" would contradict a tunnel that
    // has just come up.
    engine.script("isRunning", {vpn_test::success(true)});
    engine.script("getTunnelAddress", {vpn_test::success("203.0.113.9")});
    engine.held().front()->RespondSuccess({});
    // The answered call has to leave the list, or front() would return it again for a later held
    // call.
    engine.held().clear();
    settle();
    ASSERT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_EQ(page->powerButton().colour(), PowerColour::green);
    EXPECT_EQ(status.line(), "Connected to Frankfurt");
    EXPECT_EQ(status.step(), "");
    EXPECT_FALSE(status.spinning());
    ASSERT_TRUE(status.detailsShown());
    using Detail = SessionStatusPanel::Detail;
    EXPECT_EQ(status.detail(Detail::server), "🇩🇪 Frankfurt");
    // The configured server's address with its port, as opposed to the public address below, which
    // is what the engine gave for getTunnelAddress.
    EXPECT_EQ(status.detail(Detail::address), "198.51.100.7:443");
    EXPECT_EQ(status.detail(Detail::publicAddress), "203.0.113.9");
    EXPECT_EQ(status.detail(Detail::connectedSince).size(), 5u) << "HH:MM today";
    screenshotsInEveryLook("main_page_connected");
    // On a desktop-sized window the details keep the form column's width.
    window.resize(1280, 760);
    // A resize is a request that takes effect when the main loop handles it, so the test waits for
    // the real allocation before measuring.
    ASSERT_TRUE(test_service::runLoopUntil([&] { return window.get_allocated_width() == 1280; }));
    settle();
    EXPECT_LE(status.get_allocated_width(), kit::kFormWidth);
    screenshotsInEveryLook("main_page_connected_1280");
}

// The words for each state and server record, in a table.
TEST(SessionStatusText, NamesTheProtocolAndTheAddressAsTheConfigurationHasThem) {
    // The one record is changed step by step, so each expectation builds on the fields set above
    // it. With no type set, the transport reads as TCP.
    VpnServer server;
    server.host = "198.51.100.7";
    server.port = 8443;
    server.security = "reality";
    EXPECT_EQ(protocolText(server), "VLESS · TCP · Reality");
    server.type = "grpc";
    server.security = "tls";
    EXPECT_EQ(protocolText(server), "VLESS · GRPC · TLS");
    // A security of "none" drops the last part altogether: "VLESS · GRPC", with no trailing
    // separator.
    server.security = "none";
    EXPECT_EQ(protocolText(server), "VLESS · GRPC");
    EXPECT_EQ(addressText(server), "198.51.100.7:8443");
    // An IPv6 address has colons of its own, so it goes in brackets to keep the port apart:
    // 2001:db8::7 with 8443 gives [2001:db8::7]:8443.
    server.host = "2001:db8::7";
    EXPECT_EQ(addressText(server), "[2001:db8::7]:8443");

    // The second argument plays the part of the present. Five minutes after the start, HH:MM is
    // enough, which is 5 characters; 48 hours later the day has changed and the text grows to 17.
    // Comparing lengths ties the test to no particular hour.
    const auto noon = std::chrono::system_clock::from_time_t(1767614400);
    EXPECT_EQ(connectedSinceText(noon, noon + std::chrono::minutes(5)).size(), 5u);
    EXPECT_EQ(connectedSinceText(noon, noon + std::chrono::hours(48)).size(), 17u);
}

// The server row knows no page: the main page opens the servers page for it, one at a time.
TEST_F(MainPageTest, ChangeServerOpensOneServersPage) {
    // Both clicks come before any event is handled, as with an impatient double click. Depth 2 is
    // the root plus a single servers page.
    Gtk::Button& changeServer = page->serverSelector().changeServerLink();
    changeServer.clicked();
    changeServer.clicked();
    settle();
    EXPECT_EQ(pages.depth(), 2u);
    EXPECT_NE(dynamic_cast<ServersPage*>(&pages.top()), nullptr);
    pages.backToRoot();
    settle();
    // Once the first servers page is gone the link must work again: the guard against a second
    // page lasts as long as the page, not for good.
    changeServer.clicked();
    settle();
    EXPECT_EQ(pages.depth(), 2u);
    pages.backToRoot();
    settle();
}

// After the watchdog ended the session and five reconnects failed, the engine still blocks
// traffic: the page says so under the power button, which connects; the notice's own button
// turns the VPN off.
class BlockedMainPageTest : public MainPageTest {
  protected:
    // Goes in steps of one second with the events handled after each, so a timer set by one step's
    // work can come due in a later one. A single long jump would leave no room for that.
    void runFor(std::chrono::seconds time) {
        for (auto passed = std::chrono::seconds(0); passed < time; ++passed) {
            clock.advance(std::chrono::seconds(1));
            while (gtk_events_pending()) {
                gtk_main_iteration_do(false);
            }
        }
    }

    // Brings the page to the blocked state by way of real provider transitions: connected,
    // interface lost, reconnectRequired, then automatic attempts that fail until
    // autoReconnectFailed. It returns void because gtest's ASSERT macros need that.
    void blockAfterFailedReconnects() {
        ASSERT_TRUE(page->started());
        EXPECT_FALSE(page->trafficBlockedNotice().get_visible());
        engine.script("isRunning", {vpn_test::success(true)});
        vpn_test::Ended<void> connected;
        start(provider->startVpn(std::nullopt, *provider->selectedServer()), &connected);
        settle();
        ASSERT_EQ(provider->state(), VpnViewState::connected);
        // The session is left running for a while before the network goes, so the loss hits an
        // established connection and not a start still in progress.
        runFor(std::chrono::seconds(22));
        setInterface("eth0", "down", "0");
        runFor(std::chrono::seconds(6));
        ASSERT_EQ(provider->state(), VpnViewState::reconnectRequired);
        // Set while the interface is still down. Once it comes back the provider tries to
        // reconnect by itself, and each start must then meet the refusal.
        engine.script("isRunning", {vpn_test::success(false)});
        engine.script("start", {vpn_test::error("START_FAILED")});
        setInterface("eth0", "up", "1");
        // Long enough for the failed attempts and the waits between them; the error code below
        // appears when the provider has given up.
        runFor(std::chrono::seconds(90));
        ASSERT_EQ(provider->errorCode(), VpnErrorCode::autoReconnectFailed);
        ASSERT_TRUE(provider->trafficBlocked());
        settle();
        ASSERT_TRUE(page->trafficBlockedNotice().get_visible());
    }
};

TEST_F(BlockedMainPageTest, SaysThatTrafficIsBlockedAndOneTapOfThePowerButtonConnects) {
    blockAfterFailedReconnects();
    EXPECT_EQ(page->trafficBlockedNotice().message().get_text(),
              "Traffic is blocked until you connect again or turn the VPN off.");
    // Though traffic is blocked, the button offers to connect, and this is the name a screen
    // reader gets.
    EXPECT_STREQ(atk_object_get_name(page->powerButton().get_accessible()->gobj()), "Connect");
    screenshotsInEveryLook("main_page_traffic_blocked");

    // The failed reconnects have already called start, so the test compares against counts taken
    // now and not against fixed numbers.
    const std::size_t stopsBefore = engine.callsOf("stop");
    const std::size_t startsBefore = engine.callsOf("start");
    engine.script("start", {vpn_test::success({})});
    engine.script("isRunning", {vpn_test::success(true)});
    page->powerButton().clicked();
    // The predicate moves the clock itself, 100 ms a poll, because waiting in the main loop alone
    // would never bring the provider's timers due.
    ASSERT_TRUE(test_service::runLoopUntil([&] {
        clock.advance(std::chrono::milliseconds(100));
        return provider->state() == VpnViewState::connected;
    }));
    settle();
    EXPECT_EQ(engine.callsOf("start"), startsBefore + 1);
    // Going straight from the block to a new tunnel needs no stop. One in between would open
    // traffic before the tunnel stands.
    EXPECT_EQ(engine.callsOf("stop"), stopsBefore) << "the tap lifted the block first";
    EXPECT_FALSE(page->trafficBlockedNotice().get_visible());
    EXPECT_STREQ(atk_object_get_name(page->powerButton().get_accessible()->gobj()), "Disconnect");
}

TEST_F(BlockedMainPageTest, TheNoticesOwnButtonTurnsTheVpnOffAndLiftsTheBlock) {
    blockAfterFailedReconnects();
    Gtk::Button& turnOff = page->trafficBlockedNotice().turnOffButton();
    EXPECT_STREQ(atk_object_get_name(turnOff.get_accessible()->gobj()), "Turn VPN off");
    const std::size_t startsBefore = engine.callsOf("start");
    turnOff.clicked();
    settle();
    // The latest stop told the engine not to keep blocking; that flag tells turning off from a
    // stop that leaves the block in place.
    EXPECT_EQ(stopsKeepBlocking().back(), false);
    EXPECT_FALSE(provider->trafficBlocked());
    EXPECT_FALSE(page->trafficBlockedNotice().get_visible());
    EXPECT_EQ(engine.callsOf("start"), startsBefore);
    EXPECT_STREQ(atk_object_get_name(page->powerButton().get_accessible()->gobj()), "Connect");
}

TEST_F(MainPageTest, TheTrafficCardsStandSideBySideOnlyWhenThereIsRoom) {
    // At the default width of 420 there is no room for two cards in a row.
    EXPECT_EQ(page->speedInfo().get_orientation(), Gtk::ORIENTATION_VERTICAL);
    window.resize(700, 760);
    // Waits on the cards' own width and not the window's, since the orientation depends on the
    // room they really get out of the 700.
    ASSERT_TRUE(
        test_service::runLoopUntil([&] { return page->speedInfo().get_allocated_width() > 620; }));
    settle();
    EXPECT_EQ(page->speedInfo().get_orientation(), Gtk::ORIENTATION_HORIZONTAL);
    EXPECT_FALSE(page->speedInfo().compact());
    test_support::saveScreenshot(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                 "main_page_idle_wide_en_light");

    // A wide window gives the cards no more than the form column.
    window.resize(1280, 760);
    ASSERT_TRUE(test_service::runLoopUntil([&] { return window.get_allocated_width() == 1280; }));
    settle();
    // Wide, the drawer is a sidebar beside the page, and its button goes.
    EXPECT_FALSE(page->drawer().folded());
    EXPECT_TRUE(page->drawer().panel().get_mapped());
    EXPECT_FALSE(page->titleBar().drawerButton().get_visible());
    EXPECT_LE(page->column().get_allocated_width(), kit::kFormWidth);
    EXPECT_LE(page->powerButton().get_allocated_width(), kit::kFormWidth);
    EXPECT_LE(page->speedInfo().get_allocated_width(), kit::kFormWidth);
    test_support::saveScreenshot(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                 "main_page_idle_1280_en_light");

    // The arguments are whether connected, the current total and the total at the session's start.
    // Disconnected gives 0 whatever the totals; connected gives 500 - 100 = 400.
    EXPECT_EQ(SpeedInfoWidget::sessionAmount(false, 500, 100), 0);
    EXPECT_EQ(SpeedInfoWidget::sessionAmount(true, 500, 100), 400);
    // Totals that went back (a reset counter) never give a negative session.
    EXPECT_EQ(SpeedInfoWidget::sessionAmount(true, 100, 500), 0);
}

TEST_F(MainPageTest, ABannerSaysWhatTheSetupLacksUntilItIsComplete) {
    ASSERT_TRUE(page->started());
    // A host that cannot tell shows nothing.
    EXPECT_FALSE(page->setupBanner().get_visible());

    engine.script(
        "checkSetup",
        {vpn_test::success(embedder::EncodableMap{
            {"xray_ready", false},
            {"helper_ready", false},
            {"in_group", false},
            {"group_pending_login", false},
            {"fix_commands", embedder::EncodableList{embedder::EncodableValue(
                                 "sudo scripts/install-system --xray /path/to/xray")}}})});
    vpn_test::Ended<std::optional<SetupStatus>> checked;
    // The check is made on the provider and nothing is called on the page, so the banner must
    // appear through the page's own listening.
    start(provider->checkSetup(), &checked);
    settle();
    // Three flags are false, so three reasons stand between the heading and the "To fix it, run:"
    // line. Because group_pending_login is false too, the group line says the user is not a member
    // and not that a new login is needed.
    EXPECT_TRUE(page->setupBanner().get_visible());
    EXPECT_EQ(page->setupBanner().text().get_text(),
              "This computer is not set up for connecting yet.\n"
              "xray is missing or you may not run it.\n"
              "The route helper is not installed setuid root.\n"
              "You are not in the group vorn-vpn.\n"
              "To fix it, run:");
    // The command apart, to be selected or copied with the banner's button.
    EXPECT_EQ(page->setupBanner().commands().get_text(),
              "sudo scripts/install-system --xray /path/to/xray");
    EXPECT_TRUE(page->setupBanner().copyButton().get_visible());
    page->setupBanner().copyButton().clicked();
    EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(),
              "sudo scripts/install-system --xray /path/to/xray");
    // The power button says why it cannot connect before it is pressed.
    EXPECT_EQ(page->powerButton().get_tooltip_text(), texts().setupBlocksConnect());
    EXPECT_EQ(page->powerButton().get_accessible()->get_description(),
              texts().setupBlocksConnect());
    screenshotsInEveryLook("main_page_setup_missing");

    // Everything installed, but /etc/resolv.conf locked: the route helper would refuse the start.
    engine.script("checkSetup",
                  {vpn_test::success(embedder::EncodableMap{
                      {"xray_ready", true},
                      {"helper_ready", true},
                      {"in_group", true},
                      {"group_pending_login", false},
                      {"nftables_ready", true},
                      {"dns_mode", "direct"},
                      {"dns_blocked", true},
                      {"fix_commands", embedder::EncodableList{embedder::EncodableValue(
                                           "sudo chattr -ia /etc/resolv.conf")}}})});
    vpn_test::Ended<std::optional<SetupStatus>> locked;
    // Here the readiness flags are all true and dns_blocked alone brings the banner up, with one
    // reason in place of three.
    start(provider->checkSetup(), &locked);
    settle();
    EXPECT_TRUE(page->setupBanner().get_visible());
    EXPECT_EQ(page->setupBanner().text().get_text(),
              "This computer is not set up for connecting yet.\n"
              "/etc/resolv.conf is locked (immutable or append-only), so the VPN cannot point "
              "this computer's DNS at the tunnel.\n"
              "To fix it, run:");
    EXPECT_EQ(page->setupBanner().commands().get_text(), "sudo chattr -ia /etc/resolv.conf");
    screenshotsInEveryLook("main_page_setup_dns_locked");

    // This answer has no dns_blocked entry, and the banner goes away: a missing entry counts as no
    // problem.
    engine.script(
        "checkSetup",
        {vpn_test::success(embedder::EncodableMap{{"xray_ready", true},
                                                  {"helper_ready", true},
                                                  {"in_group", true},
                                                  {"group_pending_login", false},
                                                  {"fix_commands", embedder::EncodableList{}}})});
    vpn_test::Ended<std::optional<SetupStatus>> fixed;
    start(provider->checkSetup(), &fixed);
    settle();
    EXPECT_FALSE(page->setupBanner().get_visible());
    // The description must be emptied with the banner, or a screen reader would go on giving a
    // reason that no longer holds.
    EXPECT_EQ(page->powerButton().get_accessible()->get_description(), "");
}

}  // namespace
}  // namespace vorn::ui
