// The power button as a user meets it: clicks on the real widget drive the real session
// controller (a scripted engine behind the real messenger, time on a ManualClock), the busy layer
// covers the page while the engine works, and the window's snack bar says what happened. The
// service's access answer is given by each test through the fixture.
#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/testing/run_task.h"
#include "app/providers/auth_provider.h"
#include "app/services/device_identity_service.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/connection/power_button_widget.h"
#include "app/ui/connection/two_layer_dots.h"
#include "app/ui/connection/vpn_blocking_overlay.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot.h"
#include "tests/support/vpn_fixture.h"

namespace vorn::ui {
namespace {

using core::testing::runTask;
using vpn_test::Hold;
using vpn_test::server;

// Brings gtkmm up before the fixture's first widget.
struct Toolkit {
    Toolkit() { kit::initializeToolkit(); }
};

class PowerButtonTest : public vpn_test::VpnProviderTest {
  protected:
    // The button and its busy layer are made before the window is shown, so the final settle lays
    // out and draws the complete content.
    PowerButtonTest() {
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        // A null callback stands for an app without a subscription screen; tests that need one
        // call offerSubscription.
        makeButton(nullptr);
        body.add_overlay(snackBar);
        window.set_default_size(420, 420);
        window.add(body);
        applier.emplace(themes(), GTK_WIDGET(window.gobj()));
        window.show_all();
        settle();
    }

    // The busy layer was built on the button, so it goes first; the theme applier leaves before
    // both, while its window is still whole.
    ~PowerButtonTest() override {
        applier.reset();
        overlay.reset();
        button.reset();
    }

    static theme::ThemeController& themes() { return theme::ThemeController::instance(); }

    // The button as a page makes it; `openSubscription` empty for an app without the screen.
    void makeButton(std::function<void()> openSubscription) {
        // On a later call the old pair is taken out and deleted first, the layer before the button
        // it refers to. The qualified call is needed because Gtk::Bin's remove(), which takes no
        // argument and removes the main child, hides the Container overload that takes a widget.
        if (button) {
            body.Gtk::Container::remove(*overlay);
            body.remove();
            overlay.reset();
            button.reset();
        }
        button = std::make_unique<PowerButtonWidget>(*provider, auth, snackBar, openSubscription);
        overlay = std::make_unique<VpnBlockingOverlay>(*provider, *button);
        body.add(*button);
        body.add_overlay(*overlay);
        // New widgets start hidden, and a button remade after the window was shown would stay so
        // without this.
        body.show_all();
    }

    // An app with a subscription screen: "Subscribe" opens it over `pages`.
    void offerSubscription(kit::NavigationStack& pages) {
        // The callback keeps a reference to `pages`, so the stack must live for as long as the
        // button or its snack bar action can be pressed.
        makeButton([&pages] { pages.push(std::make_unique<Gtk::Label>("plans")); });
        settle();
    }

    // Lets the controller's work and the window's drawing catch up.
    void settle() {
        // One call moves session time on by 5 × 200 ms = 1 s, which tests that count time have to
        // allow for. Clock and events take turns because each can give the other new work.
        for (int round = 0; round < 5; ++round) {
            clock.advance(std::chrono::milliseconds(200));
            while (gtk_events_pending()) {
                gtk_main_iteration_do(false);
            }
        }
    }

    // Goes through the provider's own updateServer, with no user, as for someone signed out. The
    // check at the end stops a test's later refusals from being blamed on a missing server.
    void selectServer() {
        vpn_test::Ended<void> saved;
        start(provider->updateServer(std::nullopt, server(1, "198.51.100.7"), false), &saved);
        settle();
        ASSERT_TRUE(provider->selectedServer());
    }

    // Asks ATK for the name at the moment of the call, so a test sees what a screen reader would
    // and notices a name that failed to change with the state.
    std::string accessibleName() {
        return atk_object_get_name(
            ATK_OBJECT(gtk_widget_get_accessible(GTK_WIDGET(button->gobj()))));
    }

    // Needs at least one held call, since front() on an empty list is undefined. Clearing the list
    // makes the next held call the first again, so start and stop can be held in turn.
    void releaseHeld() {
        engine.held().front()->RespondSuccess({});
        engine.held().clear();
        settle();
    }

    // Built before the widgets below, as members are initialised in declaration order. For the
    // same reason `auth` and the snack bar stand ahead of the button that is given both.
    Toolkit toolkit;
    // Signed out: the button connects without an account, as the fixture's controller expects.
    AuthProvider auth{std::make_shared<AuthService>(secureStore, networkService, http),
                      std::make_shared<DeviceIdentityService>(preferences), preferences,
                      networkService};
    kit::SnackBar snackBar;
    Gtk::Window window;
    Gtk::Overlay body;
    std::unique_ptr<PowerButtonWidget> button;
    std::unique_ptr<VpnBlockingOverlay> overlay;
    std::optional<theme::ThemeApplier> applier;
};

TEST(PowerButtonColours, FollowTheSessionState) {
    struct Case {
        VpnViewState state;
        bool isConnected;
        PowerColour colour;
        bool animates;
    };
    // The state alone decides in most rows: connected is green even with the flag false. In
    // disconnecting the flag chooses between green and red. Motion is a separate matter, on in
    // preparing, connecting and disconnecting.
    const std::vector<Case> cases{
        {VpnViewState::idle, false, PowerColour::blue, false},
        {VpnViewState::loadingServer, false, PowerColour::blue, false},
        {VpnViewState::preparing, false, PowerColour::blue, true},
        {VpnViewState::connecting, false, PowerColour::blue, true},
        {VpnViewState::connected, true, PowerColour::green, false},
        {VpnViewState::connected, false, PowerColour::green, false},
        // A stop keeps isConnected until its end: the circle stays green meanwhile.
        {VpnViewState::disconnecting, true, PowerColour::green, true},
        {VpnViewState::disconnecting, false, PowerColour::red, true},
        {VpnViewState::reconnectRequired, false, PowerColour::blue, false},
        {VpnViewState::error, false, PowerColour::blue, false},
    };
    for (const Case& c : cases) {
        // Adds the state and flag to a failure message, since the rows share the same two
        // expectations.
        SCOPED_TRACE(std::string(toString(c.state)) + (c.isConnected ? " connected" : ""));
        EXPECT_EQ(PowerButtonWidget::colourFor(c.state, c.isConnected), c.colour);
        EXPECT_EQ(PowerButtonWidget::animatesIn(c.state), c.animates);
    }
}

TEST(TwoLayerDots, LieOnTheirRingsAndTurnOppositeWays) {
    const auto atRest = twoLayerDots(0);
    // The outer ring has 30 dots, at indices 0 to 29, and the inner one the remaining 26, so index
    // 30 is the first inner dot.
    ASSERT_EQ(atRest.size(), 56u);
    // Dot 0 of each ring starts at angle 0; a quarter turn moves the outer one clockwise (down
    // on the screen) and the inner one the other way.
    EXPECT_NEAR(atRest[0].x, 122, 1e-9);
    EXPECT_NEAR(atRest[30].x, 106, 1e-9);
    const auto quarter = twoLayerDots(0.25);
    // A progress of 0.25 is an angle of 90 degrees: the outer dot moves to y = 122 × sin 90° =
    // 122. Screen y grows downwards, so the inner dot's -106 lies above the centre.
    EXPECT_NEAR(quarter[0].y, 122, 1e-9);
    EXPECT_NEAR(quarter[30].y, -106, 1e-9);
    // Size and opacity vary with the dot's place in the turn but must stay within their ring's
    // limits. The small allowance on the upper opacity bound absorbs floating-point rounding.
    for (const Dot& dot : quarter) {
        EXPECT_GE(dot.radius, dot.outer ? 2.0 : 1.8);
        EXPECT_LE(dot.radius, dot.outer ? 3.2 : 2.8);
        EXPECT_GE(dot.opacity, 0.3);
        EXPECT_LE(dot.opacity, 0.85 + 1e-9);
    }
    // s = (sin(0 + 0) + 1) / 2 = 0.5 for dot 0 at rest.
    EXPECT_NEAR(atRest[0].radius, 2.6, 1e-9);
    // Halfway between the limits: 2.0 + 0.5 × 1.2 = 2.6 for the radius and 0.3 + 0.5 × 0.55 =
    // 0.575 for the opacity.
    EXPECT_NEAR(atRest[0].opacity, 0.575, 1e-9);
}

TEST_F(PowerButtonTest, ConnectsAndDisconnectsWithTheBusyLayerAndItsNameFlipping) {
    selectServer();
    EXPECT_EQ(accessibleName(), "Connect");
    EXPECT_EQ(button->colour(), PowerColour::blue);

    // With the start call held, connecting lasts until releaseHeld, long enough to try a second
    // click in the middle of it.
    engine.script("start", {Hold{}});
    button->clicked();
    settle();
    ASSERT_EQ(provider->state(), VpnViewState::connecting);
    // The access question comes before the engine's start. This single entry is the measure for
    // the rest of the test: neither the extra click nor the stop may add another.
    EXPECT_EQ(askedFor, std::vector<std::int64_t>{1});
    EXPECT_TRUE(overlay->blocking());
    EXPECT_EQ(overlay->text(), "Connecting...");
    // A click while the rings turn means nothing.
    button->clicked();
    settle();
    EXPECT_EQ(askedFor.size(), 1u);

    releaseHeld();
    ASSERT_EQ(provider->state(), VpnViewState::connected);
    EXPECT_FALSE(overlay->blocking());
    EXPECT_EQ(button->colour(), PowerColour::green);
    EXPECT_EQ(accessibleName(), "Disconnect");
    // A successful connection is told by the button alone; the snack bar is kept for things that
    // went wrong.
    EXPECT_FALSE(snackBar.showing());

    // Held as well, because a stop answered at once would be over before disconnecting could be
    // seen.
    engine.script("stop", {Hold{}});
    button->clicked();
    settle();
    ASSERT_EQ(provider->state(), VpnViewState::disconnecting);
    EXPECT_TRUE(overlay->blocking());
    EXPECT_EQ(overlay->text(), "Disconnecting...");
    releaseHeld();
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_EQ(button->colour(), PowerColour::blue);
    EXPECT_EQ(accessibleName(), "Connect");
    // The stop asked no access question.
    EXPECT_EQ(askedFor.size(), 1u);
}

// A network change under a live session: the route is pinned again and the tunnel checked, and
// the busy layer says so meanwhile (here in Persian, right to left, dark).
TEST_F(PowerButtonTest, ANetworkChangeShowsReconnectingUntilTheTunnelIsChecked) {
    selectServer();
    button->clicked();
    settle();
    ASSERT_EQ(provider->state(), VpnViewState::connected);

    // The repin call is held to keep the provider between the network change and the finished
    // check, the span in which the layer must show.
    engine.script("repin", {Hold{}});
    // Reports a settled network change straight to the provider, with no real interface involved.
    routeChanges->settled.emit();
    settle();
    EXPECT_TRUE(provider->isReconnecting());
    EXPECT_TRUE(overlay->blocking());
    EXPECT_EQ(overlay->text(), "Reconnecting...");
    // The switch comes while the layer is showing, so its text has to follow the language without
    // a new state change. The next test's constructor puts English and light back.
    runTask(themes().changeLanguage("fa"));
    runTask(themes().setThemeMode(theme::ThemeMode::dark));
    settle();
    EXPECT_EQ(overlay->text(), "در حال اتصال دوباره...");
    test_support::saveScreenshot(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                 "power_button_reconnecting_fa_dark");

    releaseHeld();
    EXPECT_FALSE(provider->isReconnecting());
    EXPECT_FALSE(overlay->blocking());
    // The session was kept throughout: the change ends in connected with no new start from the
    // button.
    EXPECT_EQ(provider->state(), VpnViewState::connected);
}

TEST_F(PowerButtonTest, EveryRefusalIsToldAndStartsNothing) {
    struct Case {
        const char* name;
        bool withServer;
        bool online;
        Json access;
        std::string told;
    };
    // The order matters: the server chosen for the second case stays chosen, so "no server" must
    // come first. The first two cases have an access answer that would allow the start, so their
    // refusal comes from elsewhere. A missing can_start or the text "true" counts as a refusal, as
    // only a real boolean true lets the start go on. Without a message from the service a general
    // sentence is shown.
    const std::vector<Case> cases{
        {"no server", false, true, {{"can_start", true}}, "Please select a server first"},
        {"no internet",
         true,
         false,
         {{"can_start", true}},
         "No internet connection. VPN cannot start."},
        {"no can_start", true, true, {{"reason", "x"}}, "VPN cannot start right now"},
        {"a text true", true, true, {{"can_start", "true"}, {"message", "Not now"}}, "Not now"},
        {"plan expired",
         true,
         true,
         {{"can_start", false}, {"reason", "plan_expired"}, {"message", "Your plan ended"}},
         "Your plan ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withServer && !provider->selectedServer()) {
            selectServer();
        }
        // Offline takes both: no connection kind reported and a lookup that fails. Both are put
        // back at the end of the case.
        if (!c.online) {
            network->kinds = {};
            network->lookupFails = true;
        }
        access = c.access;
        // Clears the last case's message, so the one read below must come from this click.
        snackBar.dismiss();
        button->clicked();
        settle();
        EXPECT_TRUE(snackBar.showing());
        EXPECT_EQ(snackBar.message(), c.told);
        // The count runs over all cases, so 0 here also means that no earlier case started the
        // engine.
        EXPECT_EQ(engine.callsOf("start"), 0u);
        network->kinds = {platform::ConnectionKind::ethernet};
        network->lookupFails = false;
        // Returns the controller to rest, so that what one refusal left behind does not reach the
        // next case.
        vpn_test::Ended<void> stopped;
        start(provider->stopVpn(), &stopped);
        settle();
    }
}

TEST_F(PowerButtonTest, AMachineNotSetUpIsToldWhatIsMissingBeforeTheAccessCheck) {
    using embedder::EncodableMap;
    // Builds the host's answer in the shape checkSetup gives: four flags and a list of commands to
    // run, which may be empty.
    const auto setup = [](bool xray, bool helper, bool group, bool pending,
                          const std::vector<std::string>& commands) {
        embedder::EncodableList list;
        for (const std::string& command : commands) {
            list.emplace_back(command);
        }
        return vpn_test::success(EncodableMap{{"xray_ready", xray},
                                              {"helper_ready", helper},
                                              {"in_group", group},
                                              {"group_pending_login", pending},
                                              {"fix_commands", std::move(list)}});
    };
    struct Case {
        const char* name;
        channel_test::Reply reply;
        std::vector<std::string> told;
    };
    // One thing is missing in each case, so one reason is expected. In the last, the pending flag
    // changes the group message to advice to log in again, and the empty command list leaves out
    // the "To fix it, run:" line.
    const std::vector<Case> cases{
        {"no xray, installed from the package",
         setup(false, true, true, false, {"sudo install xray", "sudo setcap xray"}),
         {"This computer is not set up for connecting yet.",
          "xray is missing or you may not run it.", "To fix it, run:", "sudo install xray",
          "sudo setcap xray"}},
        {"no helper",
         setup(true, false, true, false, {"sudo scripts/install-system"}),
         {"This computer is not set up for connecting yet.",
          "The route helper is not installed setuid root.",
          "To fix it, run:", "sudo scripts/install-system"}},
        {"not in the group",
         setup(true, true, false, false, {"sudo scripts/install-system"}),
         {"This computer is not set up for connecting yet.", "You are not in the group vorn-vpn.",
          "To fix it, run:", "sudo scripts/install-system"}},
        {"in the group from the next login",
         setup(true, true, false, true, {}),
         {"This computer is not set up for connecting yet.",
          "You were added to the group vorn-vpn after this login began: log out and log in "
          "again."}},
    };
    selectServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted anew before each click, so the button must ask the host on every tap and not
        // rely on an earlier answer.
        engine.script("checkSetup", {c.reply});
        snackBar.dismiss();
        button->clicked();
        settle();
        EXPECT_TRUE(snackBar.showing());
        std::string told;
        for (const std::string& line : c.told) {
            // Joins the lines with a newline between them and none at the start: "a" and "b" give
            // "a\nb".
            told += (told.empty() ? "" : "\n") + line;
        }
        EXPECT_EQ(snackBar.message(), told);
        // Still empty after the click, so the service was not asked about a machine that could not
        // connect anyway.
        EXPECT_TRUE(askedFor.empty());
        EXPECT_EQ(engine.callsOf("start"), 0u);
    }
    test_support::saveScreenshot(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                 "power_button_setup_missing_en_light");

    // Once the host says the setup is complete, the tap goes on to the access check.
    engine.script("checkSetup", {setup(true, true, true, false, {})});
    // A refusal is enough to show that the tap got as far as the access check, and it ends the
    // test without a session. The one entry in askedFor belongs to this tap, as the earlier ones
    // left none.
    access = {{"can_start", false}, {"message", "Not now"}};
    snackBar.dismiss();
    button->clicked();
    settle();
    EXPECT_EQ(askedFor, std::vector<std::int64_t>{1});
    EXPECT_EQ(snackBar.message(), "Not now");
}

TEST_F(PowerButtonTest, APlanRefusalOffersSubscribeOnceTheAppHasTheScreen) {
    selectServer();
    const Json planRefusal = {
        {"can_start", false}, {"reason", "free_limit_reached"}, {"message", "Limit reached"}};
    // First with the button from the constructor, which has no subscription screen: the refusal is
    // told but there is nothing to offer.
    access = planRefusal;
    button->clicked();
    settle();
    EXPECT_EQ(snackBar.message(), "Limit reached");
    EXPECT_FALSE(snackBar.hasAction());

    kit::NavigationStack pages(std::make_unique<Gtk::Label>("main"));
    // Makes a new button with the callback; the provider and its selected server stay as they
    // were.
    offerSubscription(pages);
    struct Case {
        const char* reason;
        bool offersSubscribe;
    };
    // Both cases share the message and differ in the reason alone, so the reason must decide on
    // the action. A blocked device would gain nothing from a plan.
    for (const Case& c : {Case{"free_limit_reached", true}, Case{"device_blocked", false}}) {
        SCOPED_TRACE(c.reason);
        access = planRefusal;
        access["reason"] = c.reason;
        snackBar.dismiss();
        button->clicked();
        settle();
        EXPECT_EQ(snackBar.message(), "Limit reached");
        EXPECT_EQ(snackBar.hasAction(), c.offersSubscribe);
    }
    // The loop ended on device_blocked, which has no action, so the plan refusal is brought back
    // before its button is tried.
    access = planRefusal;
    button->clicked();
    settle();
    ASSERT_TRUE(snackBar.hasAction());
    EXPECT_EQ(snackBar.actionButton().get_label(), "Subscribe");
    // The action stays until pressed, however long the user takes.
    clock.advance(std::chrono::seconds(30));
    settle();
    EXPECT_TRUE(snackBar.showing());
    snackBar.actionButton().clicked();
    settle();
    // The main label plus the plans page: the action opened the screen once.
    EXPECT_EQ(pages.depth(), 2u);
    EXPECT_EQ(engine.callsOf("start"), 0u);
}

// The connection flow watches a session the button started; a plan refusal that ends it is told
// here with the same "Subscribe" as a refused start.
TEST_F(PowerButtonTest, APlanThatEndsWhileConnectedIsToldWithSubscribe) {
    kit::NavigationStack pages(std::make_unique<Gtk::Label>("main"));
    // Comes before the connecting click, because the session must be started by the button that
    // has the callback for its flow to offer "Subscribe".
    offerSubscription(pages);
    selectServer();
    button->clicked();
    settle();
    ASSERT_EQ(provider->state(), VpnViewState::connected);
    // Changed only after the session is up; the start itself was allowed by the fixture's earlier
    // answer.
    access = {{"can_start", false}, {"reason", "plan_expired"}, {"message", "Your plan ended"}};
    // One watch period on is when the flow asks about access again; it then meets the refusal and
    // ends the session.
    clock.advance(ConnectionFlow::kWatchPeriod);
    settle();
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_EQ(snackBar.message(), "Your plan ended");
    ASSERT_TRUE(snackBar.hasAction());
    EXPECT_EQ(snackBar.actionButton().get_label(), "Subscribe");
}

// The button reads the signed-in user when it is pressed: a sign-in made after the page was built
// starts the session for that account.
TEST_F(PowerButtonTest, ConnectsForWhoeverIsSignedInNow) {
    selectServer();
    vorn::User ann;
    ann.id = 7;
    ann.uuid = "0b6f1d2e-0000-4000-8000-000000000007";
    ann.name = "Ann";
    // Login and the profile request give the same user, so the id below is 7 whichever of the two
    // answers the app took it from.
    http->answer(
        "POST /api/login", 200,
        Json{{"accessToken", "token-a"}, {"refreshToken", "token-r"}, {"user", toJson(ann)}}
            .dump());
    http->answer("GET /api/me", 200, toJson(ann).dump());
    vpn_test::Ended<std::optional<std::string>> signedIn;
    start(auth.signin("ann@example.org", "pw", true), &signedIn);
    settle();
    // The button was built in the constructor while nobody was signed in, so a user noted at that
    // time would be none.
    ASSERT_TRUE(auth.isAuthenticated());
    button->clicked();
    settle();
    ASSERT_EQ(provider->state(), VpnViewState::connected);
    ASSERT_TRUE(provider->currentUser());
    EXPECT_EQ(provider->currentUser()->id, 7);
}

TEST_F(PowerButtonTest, AFailedStartNamesTheServerProblem) {
    selectServer();
    // The engine refuses the start, gives the reason when asked for its last error and reports no
    // running tunnel, so all its answers agree on a failure.
    engine.script("start", {vpn_test::error("XRAY_START_FAILED", "config rejected")});
    engine.script("getXrayLastError", {vpn_test::success("config rejected")});
    engine.script("isRunning", {vpn_test::success(false)});
    button->clicked();
    // Moves time on in seconds until the provider leaves connecting, with 60 as the limit so that
    // a start that never ends fails the test and does not hang it.
    for (int second = 0; second < 60 && provider->state() == VpnViewState::connecting; ++second) {
        clock.advance(std::chrono::seconds(1));
    }
    settle();
    ASSERT_NE(provider->state(), VpnViewState::connected);
    // The engine's own words, "config rejected", do not appear; the user gets a sentence that says
    // what to do next.
    EXPECT_EQ(snackBar.message(),
              "There was a problem connecting to the selected server. Please try another server.");
}

TEST_F(PowerButtonTest, TheRingsTurnAndColoursFadeOnlyWhileNeededAndMapped) {
    // Set explicitly, as the desktop's own setting could be off and the rings would then have
    // nothing to show.
    window.get_settings()->property_gtk_enable_animations() = true;
    selectServer();
    EXPECT_FALSE(button->ticking());
    engine.script("start", {Hold{}});
    button->clicked();
    settle();
    ASSERT_EQ(provider->state(), VpnViewState::connecting);
    EXPECT_TRUE(button->ticking());
    // The rings run on the widget's frame clock and not on the ManualClock, so the real main loop
    // has to turn before the progress moves.
    ASSERT_TRUE(vorn::test_service::runLoopUntil([&] { return button->dotsProgress() > 0; }));
    test_support::saveScreenshot(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                 "power_button_connecting");
    // Hiding the button unmaps it, and the ticking must stop though the state is still connecting.
    // Showing it again resumes the ticking with no change of state.
    button->hide();
    EXPECT_FALSE(button->ticking());
    button->show();
    EXPECT_TRUE(button->ticking());
    releaseHeld();
    // Connected does not animate, so the rings stop at once, even if the colour is still fading.
    EXPECT_FALSE(button->ticking());
    // Green comes in over a short fade on the frame clock, which then stops as well.
    EXPECT_TRUE(vorn::test_service::runLoopUntil([&] { return !button->fading(); }));
    // The settings object is shared by the process, so the value is put back for the tests that
    // follow.
    window.get_settings()->property_gtk_enable_animations() = false;
}

}  // namespace
}  // namespace vorn::ui
