// The servers page as a user meets it: rows activated and buttons clicked on the real widgets
// drive the real session controller (a scripted engine behind the real messenger, time on a
// ManualClock); the signed-in account, its traffic and the server list come from a scripted
// service through the real state objects; the access answer is given by each test through the
// fixture, and a label
// stands in for the subscription screen.
#include "app/ui/servers/servers_page.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/testing/run_task.h"
#include "app/core/text.h"
#include "app/core/waits.h"
#include "app/model/user.h"
#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/services/device_identity_service.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/app_state.h"
#include "app/ui/connection/server_selector_widget.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot_looks.h"
#include "tests/support/vpn_fixture.h"

namespace vorn::ui {
namespace {

using core::testing::runTask;
using namespace std::chrono_literals;

// Declared as a member ahead of the widgets, it runs the toolkit's initialisation before the first
// of them is constructed, since members are built in the order of their declaration.
struct Toolkit {
    Toolkit() { kit::initializeToolkit(); }
};

// The id also ends the host string, so servers with different ids get different hosts. Traffic is
// fixed at 30 of 100; a test that looks at usage sets its own figures on the result.
VpnServer namedServer(std::int64_t id, std::string name, std::string paymentType, bool available) {
    VpnServer server = vpn_test::server(id, "198.51.100." + std::to_string(id));
    server.name = std::move(name);
    server.serverPaymentType = std::move(paymentType);
    server.available = available;
    server.trafficUsed = 30;
    server.trafficLimit = 100;
    return server;
}

// Wires the real state objects to scripted answers, signs in and shows an empty navigation stack
// in a real window. A test then calls open() to push the page, acts on its widgets, and calls
// settle() before it checks the outcome.
class ServersPageTest : public vpn_test::VpnProviderTest {
  protected:
    ServersPageTest() {
        // The theme controller is one instance for the whole process, so a look set by an earlier
        // test would carry over. The texts compared in the tests are the English ones.
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        engine.script("isRunning", {vpn_test::success(false)});
        auto identity = std::make_shared<DeviceIdentityService>(preferences);
        // An aliasing pointer with an empty owner: it points at the provider but does not own it,
        // so dropping state.vpn deletes nothing. The provider belongs to the base fixture, which
        // is destroyed after this class's members.
        state.vpn = std::shared_ptr<VpnProvider>(std::shared_ptr<void>{}, provider.get());
        state.auth = std::make_shared<AuthProvider>(
            std::make_shared<AuthService>(secureStore, networkService, http), identity, preferences,
            networkService);
        state.api = std::make_shared<ApiProvider>(api, networkService);
        state.deviceUsage = std::make_shared<DeviceUsageProvider>(api, identity, networkService);
        // The service's list is made from the catalogue itself, so a card's index on the page can
        // be checked against catalogue: index 0 is id 1, index 1 is id 2, index 2 is id 3.
        Json servers = Json::array();
        for (const VpnServer& server : catalogue) {
            servers.push_back(toJson(server));
        }
        http->answer("GET /api/vpn/servers", 200, Json{{"servers", servers}}.dump());
        http->answer("GET /api/user/stats", 200,
                     Json{{"traffic_used", 1048576}, {"traffic_limit", 10485760}}.dump());
        // The fatal assertion inside works because signIn() is a void function; when it fails it
        // leaves signIn() alone, and this constructor still runs on.
        signIn();
        // The navigation stack is the overlay's main child and the snack bar lies over it, so a
        // message stays in place whichever page is on top.
        shell.add(pages);
        shell.add_overlay(snackBar);
        window.set_default_size(420, 760);
        window.add(shell);
        applier.emplace(themes(), GTK_WIDGET(window.gobj()));
        window.show_all();
        settle();
    }

    // Members are destroyed in reverse order, so context would go before pages. Returning to the
    // root here takes the pushed pages off while the context they were built from still exists,
    // and settle() lets work they left queued finish.
    ~ServersPageTest() override {
        applier.reset();
        pages.backToRoot();
        settle();
    }

    static theme::ThemeController& themes() { return theme::ThemeController::instance(); }

    // Login and profile are answered with the same user, so the account is the same whichever of
    // the two the provider reads.
    void signIn() {
        User ann;
        ann.id = 7;
        ann.uuid = "0b6f1d2e-0000-4000-8000-000000000007";
        ann.name = "Ann";
        ann.email = "ann@example.org";
        ann.active = true;
        http->answer(
            "POST /api/login", 200,
            Json{{"accessToken", "token-a"}, {"refreshToken", "token-r"}, {"user", toJson(ann)}}
                .dump());
        http->answer("GET /api/me", 200, toJson(ann).dump());
        // The result is written through a pointer, so signedIn is a member and not a local: it
        // must still exist if the sign-in ends after this function has returned.
        start(state.auth->signin("ann@example.org", "pw", true), &signedIn);
        // Time stands still on the manual clock until it is advanced, so the sign-in gets its time
        // here, before the check.
        clock.advance(100ms);
        ASSERT_TRUE(state.auth->isAuthenticated());
    }

    // Opens the page as the main page would; with no server chosen yet, it picks Frankfurt.
    ServersPage& open(bool withSubscriptionScreen = true) {
        // False does not clear a screen set earlier. A test that opens the page several times with
        // different answers has to reset context.subscriptionScreen itself first.
        if (withSubscriptionScreen) {
            context.subscriptionScreen = [] { return std::make_unique<Gtk::Label>("plans"); };
        }
        auto page = std::make_unique<ServersPage>(context);
        // Taken before the move, because the stack owns the page afterwards. The reference holds
        // until the page is popped, so do not use it after going back.
        ServersPage& shown = *page;
        pages.push(std::move(page));
        settle();
        // This has to be a non-fatal check: a fatal one returns without a value, which a function
        // returning a reference does not allow.
        EXPECT_FALSE(shown.isLoading());
        return shown;
    }

    // Lets the controller's work and the window's drawing catch up.
    void settle() {
        // Clock and main loop take turns because a timer that fires can queue drawing, and a
        // handled event can start new timed work. The five rounds add up to one second of manual
        // time, which counts towards any period a test measures.
        for (int round = 0; round < 5; ++round) {
            clock.advance(200ms);
            pump();
        }
    }

    // Handles what is already queued without blocking and without moving the manual clock, for
    // tests that count seconds themselves.
    void pump() {
        while (gtk_events_pending()) {
            gtk_main_iteration_do(false);
        }
    }

    // Connects from the page's status card, the access check allowing it.
    void connectFromThePage(ServersPage& page) {
        // Replaces the constructor's answer of false, so that from here on the engine reports a
        // running tunnel to the controller.
        engine.script("isRunning", {vpn_test::success(true)});
        page.statusCard().toggleButton().clicked();
        settle();
        // A failure here ends this helper and not the test that called it, so the caller's later
        // checks would still run and fail as well.
        ASSERT_EQ(provider->state(), VpnViewState::connected);
        ASSERT_TRUE(page.vpnRunning());
    }

    // A key press as the window gets it from the keyboard, for the widget that has the focus.
    bool pressKey(guint keyval) {
        GdkDisplay* display = gdk_display_get_default();
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        // GTK matches key bindings by the hardware key code and group as well as the key value, so
        // these are looked up in the current keymap. A key that the keymap lacks gives false,
        // which fails the caller's assertion.
        if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                               &count) ||
            count == 0) {
            return false;
        }
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        // Freeing the event also releases its window, so the event needs a reference of its own;
        // without it the real window would lose one with each key press.
        event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
        // A hand-made event has no device, while one from the keyboard does, so the seat's
        // keyboard is filled in.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        g_free(keys);
        // Sent to the toplevel, which passes it on to the focused widget. The caller therefore has
        // to set the focus first, and the result tells whether anything took the key.
        const bool handled = gtk_widget_event(GTK_WIDGET(window.gobj()), event);
        gdk_event_free(event);
        return handled;
    }

    // Both type and text are compared, because the root of the stack is a label too: that one
    // reads "main", so being back at the root does not count as the subscription screen.
    bool subscriptionScreenOpen() {
        auto* label = dynamic_cast<Gtk::Label*>(&pages.top());
        return label != nullptr && label->get_text() == "plans";
    }

    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test: a line that has the text further in does not count.
    bool logged(const std::string& start) {
        const auto& lines = log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    // Settling is passed in as a callback so that each change of look is drawn before its picture
    // is taken.
    void screenshotsInEveryLook(const std::string& name) {
        test_support::saveScreenshotsInEveryLook(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                                 name, {"en", "fa"}, [this] { settle(); });
    }

    Toolkit toolkit;
    vpn_test::Ended<std::optional<std::string>> signedIn;
    // One server for each kind of access: free, paid and open, paid and locked. The tests address
    // them by position, so a new one belongs at the end.
    const std::vector<VpnServer> catalogue{namedServer(1, "Frankfurt", "free", true),
                                           namedServer(2, "Amsterdam", "paid", true),
                                           namedServer(3, "Tokyo", "paid", false)};
    AppState state;
    kit::NavigationStack pages{std::make_unique<Gtk::Label>("main")};
    kit::SnackBar snackBar;
    // Built from the three members above it, so it has to stay below them in the class.
    ScreenContext context{state, pages, snackBar};
    Gtk::Window window;
    Gtk::Overlay shell;
    // Optional because it is created late, once the window has its content, and dropped first in
    // the destructor.
    std::optional<theme::ThemeApplier> applier;
};

// These readings are static functions of the server's values, so the test needs neither the
// fixture nor a window.
TEST(ServersPageReadings, CardsShowWhatEachServerAllows) {
    // Badge, avatar and bar have separate columns because their colours are chosen by different
    // rules: a locked paid server has a red badge, a grey avatar and an orange bar.
    struct Case {
        const char* name;
        VpnServer server;
        std::string badge;
        ServerAccent badgeColour;
        ServerAccent avatar;
        ServerAccent bar;
        bool selectable;
    };
    const std::vector<Case> cases{
        {"free", namedServer(1, "a", "free", false), "Free", ServerAccent::green,
         ServerAccent::green, ServerAccent::green, true},
        // Not paid, so free to use, but not "free" exactly: its bar takes the paid colours.
        {"no payment type", namedServer(1, "a", "", false), "Free", ServerAccent::green,
         ServerAccent::green, ServerAccent::orange, true},
        {"paid, open", namedServer(1, "a", "paid", true), "OPEN", ServerAccent::foreground,
         ServerAccent::blue, ServerAccent::blue, true},
        {"paid, locked", namedServer(1, "a", "paid", false), "LOCKED", ServerAccent::red,
         ServerAccent::grey, ServerAccent::orange, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerListCard::_serverBadgeText(c.server), c.badge);
        EXPECT_EQ(ServerListCard::_serverBadgeTextColor(c.server), c.badgeColour);
        EXPECT_EQ(ServerListCard::_serverAccentColor(c.server), c.avatar);
        EXPECT_EQ(ServerListCard::usageBarColour(c.server), c.bar);
        EXPECT_EQ(ServerListCard::_isServerSelectable(c.server), c.selectable);
    }
    VpnServer used = namedServer(1, "a", "paid", true);
    // 417 of 1000 is 41.7 %, which must be rounded to 42 and not cut to 41.
    used.trafficUsed = 417;
    used.trafficLimit = 1000;
    EXPECT_EQ(ServerListCard::usageText(used), core::labelledValue("Traffic used", "42%"));
    // With a limit of 0 there is no share to work out, so the text is empty instead of the result
    // of a division by zero.
    used.trafficLimit = 0;
    EXPECT_EQ(ServerListCard::usageText(used), "");
    // 1048576 is 1024 × 1024, so the figure is in binary megabytes: dividing by a million would
    // give 1.05.
    EXPECT_EQ(ServersStatusCard::_formatMb(1048576), "1.00");
    // A missing limit and a limit of 0 are treated alike: the fraction is 0 however much was used.
    EXPECT_EQ(ServersStatusCard::usageFraction(5, std::nullopt), 0);
    EXPECT_EQ(ServersStatusCard::usageFraction(5, 0), 0);
    // The levels go by the fraction: 700 of 1000 gives 0.7 and is high, 950 gives 0.95 and is
    // already full before the limit is reached, and use at twice the limit stays full.
    EXPECT_EQ(ServersStatusCard::levelOf(ServersStatusCard::usageFraction(700, 1000)),
              UsageLevel::high);
    EXPECT_EQ(ServersStatusCard::levelOf(ServersStatusCard::usageFraction(950, 1000)),
              UsageLevel::full);
    EXPECT_EQ(ServersStatusCard::levelOf(ServersStatusCard::usageFraction(2000, 1000)),
              UsageLevel::full);
}

TEST_F(ServersPageTest, AServerChosenOnThePageBecomesTheSessionsOnBack) {
    vpn_test::Ended<void> selected;
    // Gives the session Frankfurt before any page exists, so the page has a choice to take over
    // and does not pick one itself.
    start(provider->updateServer(std::nullopt, catalogue[0], false), &selected);
    settle();
    // Counted after the setup above, so the later comparison is about what leaving the page does
    // and not about a stop made earlier.
    const std::size_t stopsBefore = engine.callsOf("stop");
    // As the main page opens it.
    ServerSelectorWidget selector(*provider,
                                  [this] { pages.push(std::make_unique<ServersPage>(context)); });
    EXPECT_EQ(selector.changeServerLink().get_accessible()->get_name(), "Change Server");

    // Back without a change: the session keeps its server and nothing is stopped or saved.
    selector.changeServerLink().clicked();
    settle();
    // The page is made inside the selector's callback, so the top of the stack is the way to reach
    // it; the cast also proves that the link opened this page and not another.
    auto* page = dynamic_cast<ServersPage*>(&pages.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->selectedServer()->id, 1);
    page->backButton().clicked();
    settle();
    EXPECT_EQ(pages.depth(), 1u);
    EXPECT_EQ(provider->selectedServer()->id, 1);
    EXPECT_EQ(engine.callsOf("stop"), stopsBefore);

    selector.changeServerLink().clicked();
    settle();
    // The first page went with the step back and the link has built a new one, so the old pointer
    // must be replaced before it is used again.
    page = dynamic_cast<ServersPage*>(&pages.top());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->serverCards().size(), 3u);
    EXPECT_EQ(page->serverCards()[0]->buttonText(), "Connect");
    // A locked server's button stays off even on the chosen row.
    page->serverCards()[2]->activate();
    settle();
    EXPECT_EQ(page->selectedServer()->id, 3);
    EXPECT_FALSE(page->serverCards()[2]->button().get_sensitive());
    EXPECT_EQ(page->serverCards()[2]->button().get_tooltip_text(), "This server needs a paid plan");
    page->serverCards()[1]->activate();
    settle();
    EXPECT_TRUE(page->serverCards()[1]->button().get_sensitive());
    EXPECT_EQ(page->serverCards()[1]->button().get_tooltip_text(), "");
    EXPECT_FALSE(page->serverCards()[0]->button().get_sensitive());
    // An off button says why, to the pointer and to a screen reader.
    EXPECT_EQ(page->serverCards()[0]->button().get_tooltip_text(), "Select this server first");
    // The description comes as a C string, so its characters are compared; a plain equality check
    // would compare two addresses.
    EXPECT_STREQ(
        atk_object_get_description(page->serverCards()[0]->button().get_accessible()->gobj()),
        "Select this server first");
    // Browsing changes nothing of the session until the page is left.
    EXPECT_EQ(provider->selectedServer()->id, 1);
    EXPECT_EQ(selector.serverName(), "Frankfurt");
    page->backButton().clicked();
    settle();
    EXPECT_EQ(pages.depth(), 1u);
    EXPECT_EQ(provider->selectedServer()->id, 2);
    EXPECT_EQ(selector.serverName(), "Amsterdam");
}

// The page shows the session as it is and leaves a running one running when it is left; a server
// chosen meanwhile is the session's from then on (for the next start, as the controller keeps a
// running tunnel where it is).
TEST_F(ServersPageTest, LeavingWhileConnectedKeepsTheSessionRunning) {
    ServersPage& page = open();
    connectFromThePage(page);
    EXPECT_EQ(page.statusCard().statusText(), "Connected");
    page.backButton().clicked();
    settle();
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_EQ(provider->selectedServer()->id, 1);

    // The first page is gone, so this one can know of the running tunnel and the chosen server
    // from the session alone.
    ServersPage& again = open();
    EXPECT_TRUE(again.vpnRunning());
    EXPECT_EQ(again.selectedServer()->id, 1);
    again.serverCards()[1]->activate();
    settle();
    again.backButton().clicked();
    settle();
    EXPECT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_EQ(provider->selectedServer()->id, 2);
    // Both counts cover the whole test: the one start is the connect above, and neither leaving
    // twice nor changing to Amsterdam added a start or a stop.
    EXPECT_EQ(engine.callsOf("start"), 1u);
    EXPECT_EQ(engine.callsOf("stop"), 0u);
}

TEST_F(ServersPageTest, TheKeyboardChoosesAServerAndEscapeGoesBackWithIt) {
    ServersPage& page = open();
    ServerListCard& amsterdam = *page.serverCards()[1];
    // The key goes to the window and from there to the focused widget, so without this Return
    // would not reach Amsterdam's row.
    amsterdam.grab_focus();
    ASSERT_TRUE(pressKey(GDK_KEY_Return));
    settle();
    EXPECT_EQ(page.selectedServer()->id, 2);
    // Escape has to do what the back button does, which is both to pop the page and to hand the
    // row chosen on it to the session.
    ASSERT_TRUE(pressKey(GDK_KEY_Escape));
    settle();
    EXPECT_EQ(pages.depth(), 1u);
    EXPECT_EQ(provider->selectedServer()->id, 2);
}

TEST_F(ServersPageTest, ARefusalStartsNothingAndOnlyAPlanRefusalLeadsToTheSubscription) {
    // The access answer and the presence of a subscription screen vary separately, since it takes
    // a plan refusal and a screen together to open it.
    struct Case {
        const char* name;
        Json access;
        bool withSubscriptionScreen;
        std::string told;
        bool opensSubscription;
    };
    const std::vector<Case> cases{
        {"plan",
         {{"can_start", false}, {"reason", "plan_expired"}, {"message", "Your plan ended"}},
         true,
         "Your plan ended",
         true},
        {"plan, no subscription screen in the app",
         {{"can_start", false}, {"reason", "plan_expired"}, {"message", "Your plan ended"}},
         false,
         "Your plan ended",
         false},
        {"other, without a message",
         {{"can_start", false}, {"reason", "device_blocked"}},
         true,
         "VPN cannot start right now",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // open() sets the screen but does not clear it, so without this the second case would
        // still have the one from the first.
        context.subscriptionScreen = nullptr;
        access = c.access;
        ServersPage& page = open(c.withSubscriptionScreen);
        EXPECT_EQ(page.upgradeButton() != nullptr, c.withSubscriptionScreen);
        // The first two cases expect the same words, so a message left over from the first would
        // make the second pass without a refusal being told.
        snackBar.dismiss();
        page.serverCards()[0]->button().clicked();
        settle();
        EXPECT_EQ(snackBar.message(), c.told);
        EXPECT_EQ(subscriptionScreenOpen(), c.opensSubscription);
        // The count runs on across the cases, so it has to be 0 after each of them.
        EXPECT_EQ(engine.callsOf("start"), 0u);
        EXPECT_FALSE(provider->isConnected());
        pages.backToRoot();
        settle();
    }
}

// As on the power button: the setup and the internet are checked before the service is asked,
// and told in the same words.
TEST_F(ServersPageTest, TheSetupAndTheInternetAreCheckedBeforeTheAccessQuestion) {
    ServersPage& page = open();
    // Xray and helper are ready and group membership alone is missing, with a new login pending;
    // that combination leads to the advice to log in again.
    engine.script(
        "checkSetup",
        {vpn_test::success(embedder::EncodableMap{{"xray_ready", true},
                                                  {"helper_ready", true},
                                                  {"in_group", false},
                                                  {"group_pending_login", true},
                                                  {"fix_commands", embedder::EncodableList{}}})});
    page.serverCards()[0]->button().clicked();
    settle();
    EXPECT_EQ(snackBar.message(),
              "This computer is not set up for connecting yet.\nYou were added to the group "
              "vorn-vpn after this login began: log out and log in again.");

    // An engine that cannot check the setup does not block the start, so the second click gets
    // past that step and reaches the internet check.
    engine.script("checkSetup", {vpn_test::error("NOT_IMPLEMENTED")});
    // Both signs of a connection are taken away: no network is reported and name lookups fail.
    network->kinds = {};
    network->lookupFails = true;
    snackBar.dismiss();
    page.serverCards()[0]->button().clicked();
    settle();
    EXPECT_EQ(snackBar.message(), "No internet connection. VPN cannot start.");
    // Covers both clicks: neither refusal went as far as asking the service for access.
    EXPECT_TRUE(askedFor.empty());
    EXPECT_EQ(engine.callsOf("start"), 0u);
    EXPECT_FALSE(page.vpnRunning());
}

TEST_F(ServersPageTest, AFailedStartNamesTheServerInQuotes) {
    ServersPage& page = open();
    engine.script("start", {vpn_test::error("XRAY_START_FAILED", "config rejected")});
    engine.script("getXrayLastError", {vpn_test::success("config rejected")});
    page.serverCards()[0]->button().clicked();
    // The button is off while the attempt runs, so its return marks the end. The limit of 60
    // manual seconds keeps an attempt that does not end from hanging the test.
    for (int second = 0; second < 60 && !page.serverCards()[0]->button().get_sensitive();
         ++second) {
        clock.advance(1s);
        pump();
    }
    settle();
    ASSERT_NE(provider->state(), VpnViewState::connected);
    EXPECT_FALSE(page.vpnRunning());
    EXPECT_EQ(snackBar.message(),
              "There was a problem connecting to \"Frankfurt\". Please try another server.");
    // The two prefixes work as a pair: the first proves that the line was written, the second that
    // it carries an error other than "none", without fixing that error's wording.
    EXPECT_TRUE(
        logged("Selected server connection failed. serverId=1, serverName=Frankfurt, "
               "xrayError="));
    EXPECT_FALSE(
        logged("Selected server connection failed. serverId=1, serverName=Frankfurt, "
               "xrayError=none"));
}

TEST_F(ServersPageTest, APlanThatEndsWhileConnectedStopsTheSessionAndOffersTheSubscription) {
    ServersPage& page = open();
    connectFromThePage(page);
    // Both must be running now, or finding the watchdog off at the end would prove nothing.
    ASSERT_TRUE(provider->connection().watching());
    ASSERT_TRUE(provider->isWatchdogRunning());
    // Changed after connecting, so the start itself was allowed and the refusal is first met by
    // the periodic check one watch period later.
    access = {{"can_start", false}, {"reason", "plan_expired"}, {"message", "Your plan ended"}};
    clock.advance(ConnectionFlow::kWatchPeriod);
    settle();
    EXPECT_EQ(engine.callsOf("stop"), 1u);
    EXPECT_FALSE(provider->isConnected());
    // Not the user's stop, yet nothing reconnects: the watchdog went with the session.
    EXPECT_FALSE(provider->userRequested());
    EXPECT_FALSE(provider->isWatchdogRunning());
    EXPECT_TRUE(subscriptionScreenOpen());
    EXPECT_EQ(snackBar.message(), "Your plan ended");
}

TEST_F(ServersPageTest, AUsageCycleStillRunningSkipsTheNextTicks) {
    ServersPage& page = open();
    connectFromThePage(page);
    // Counts afresh at every call, because the list of requests grows while the test runs.
    const auto statsAsked = [this] {
        return std::count(http->requested.begin(), http->requested.end(), "GET /api/user/stats");
    };
    // Opening the page and connecting have already asked the service, so the checks below compare
    // with these figures and not with 0.
    const std::size_t accessBefore = askedFor.size();
    const auto statsBefore = statsAsked();
    // Each check now takes 12 s: the ticks at 10 and 15 s come while the first still runs.
    accessTakes = 12s;
    // The cycle begun at 5 s ends at 17 s, so the tick at 20 s is the next that may ask. These
    // steps stop just short of it and the single step after them reaches it. pump() is used
    // because settle() would add a second of its own.
    for (int second = 0; second < 19; ++second) {
        clock.advance(1s);
        pump();
    }
    EXPECT_EQ(askedFor.size(), accessBefore + 1);
    EXPECT_EQ(statsAsked(), statsBefore + 1);
    clock.advance(1s);
    pump();
    EXPECT_EQ(askedFor.size(), accessBefore + 2);
    EXPECT_EQ(page.usedTraffic(), 1048576);
    EXPECT_EQ(page.trafficLimit(), 10485760);
}

TEST_F(ServersPageTest, LooksRightIdleAndConnected) {
    ServersPage& page = open();
    EXPECT_EQ(page.statusCard().statusText(), "Disconnected");
    EXPECT_EQ(page.statusCard().trafficText(), core::labelledValue("Traffic Used", "1.00 MB"));
    EXPECT_EQ(page.backButton().get_accessible()->get_name(), "Back");
    EXPECT_EQ(page.refreshButton().get_accessible()->get_name(), "Refresh");
    EXPECT_EQ(page.serverCards()[1]->get_accessible()->get_name(), "Amsterdam");
    // An off "Connect" says why, in its tooltip and to a screen reader.
    const std::pair<std::size_t, const char*> offBecause[] = {
        {0, ""}, {1, "Select this server first"}, {2, "This server needs a paid plan"}};
    for (const auto& [card, why] : offBecause) {
        Gtk::Button& button = page.serverCards()[card]->button();
        // One rule for all three cards: the button is on exactly when there is no reason to give.
        // Card 0 is the chosen server, so its reason is empty.
        EXPECT_EQ(button.get_sensitive(), std::string(why).empty()) << card;
        EXPECT_EQ(button.get_tooltip_text(), why) << card;
        EXPECT_EQ(button.get_accessible()->get_description(), why) << card;
    }
    screenshotsInEveryLook("servers_idle");
    // "Upgrade" floats at the end of the list's column, not in the corner of a wide window.
    ASSERT_NE(page.upgradeButton(), nullptr);
    // A resize is a request that takes effect later, so the test waits for the new width before it
    // measures anything.
    window.resize(1280, 760);
    ASSERT_TRUE(
        vorn::test_service::runLoopUntil([&] { return window.get_allocated_width() == 1280; }));
    settle();
    int upgradeX = 0;
    int upgradeY = 0;
    // Gives the button's position from the left edge of the content column, so the figures below
    // do not depend on where the column lies in the window.
    page.upgradeButton()->translate_coordinates(page.content(), 0, 0, upgradeX, upgradeY);
    const int columnEnd = page.content().get_allocated_width();
    const int upgradeEnd = upgradeX + page.upgradeButton()->get_allocated_width();
    // The end of the column is its left edge in a right-to-left layout, where the gap is upgradeX
    // itself. Otherwise it is what remains on the right: in a column 600 wide, a button ending at
    // 580 leaves 20, within the 32 allowed.
    const bool rightToLeft = page.get_direction() == Gtk::TEXT_DIR_RTL;
    EXPECT_GE(upgradeX, 0);
    EXPECT_LE(upgradeEnd, columnEnd);
    EXPECT_LE(rightToLeft ? upgradeX : columnEnd - upgradeEnd, 32);
    // If the column filled the window, its end and the window's corner would be the same place and
    // the checks above could not tell them apart.
    EXPECT_LT(page.content().get_allocated_width(), 1280);
    window.resize(420, 760);
    // The pictures below are of the narrow window, never of one still shrinking.
    ASSERT_TRUE(
        vorn::test_service::runLoopUntil([&] { return window.get_allocated_width() == 420; }));
    settle();

    connectFromThePage(page);
    EXPECT_EQ(page.statusCard().statusText(), "Connected");
    EXPECT_EQ(page.serverCards()[0]->buttonText(), "Stop");
    EXPECT_EQ(page.serverCards()[0]->button().get_accessible()->get_name(), "Stop");
    screenshotsInEveryLook("servers_connected");

    // The pulse moves on the frame clock only while the page is on screen.
    window.get_settings()->property_gtk_enable_animations() = true;
    // Shown anew after the setting was turned on, so that the ring starts with animations allowed.
    page.statusCard().pulseRing().hide();
    page.statusCard().pulseRing().show();
    EXPECT_TRUE(page.statusCard().pulseRing().ticking());
    // The frame clock runs in real time and not on the manual clock, so the test has to run the
    // main loop until the pulse has moved.
    ASSERT_TRUE(vorn::test_service::runLoopUntil(
        [&] { return page.statusCard().pulseRing().pulse() > 0; }));
    page.hide();
    EXPECT_FALSE(page.statusCard().pulseRing().ticking());
    page.show();
    // The setting belongs to the whole screen and not to this window, so it is turned off again
    // for the tests that follow.
    window.get_settings()->property_gtk_enable_animations() = false;
}

}  // namespace
}  // namespace vorn::ui
