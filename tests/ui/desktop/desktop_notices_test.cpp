// The desktop notifications, end to end: the real session controller and its watchdog on a
// ManualClock against a scripted engine, the notices it gives, their texts, and the notification
// daemon (python-dbusmock's) on a private session bus that receives them. The daemon sees exactly
// what the user did not cause: the drop, the reconnect, the giving up, the subscription's end;
// never the user's own connect or disconnect.
#include "app/providers/desktop_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/core/testing/run_task.h"
#include "app/platform/desktop_notifications.h"
#include "app/theme/theme_controller.h"
#include "app/ui/desktop/notice_texts.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/vpn_fixture.h"

namespace vorn::ui {
namespace {

using namespace std::chrono_literals;
using vpn_test::server;

// One Notify call as the daemon received it. The strings are copies, because the pointers read out
// of a GVariant end with it.
struct Shown {
    std::string application;
    // 0 asks for a new bubble. Any other number is the id of the bubble this one takes the place
    // of.
    std::uint32_t replaces = 0;
    std::string icon;
    std::string title;
    std::string body;
};

// Wires the provider's session to a real notification call: notices watches the provider, its
// callback turns a notice into text, and notifications sends that to the mock daemon, whose log
// shown() reads back. Members are built in the order they are declared, so the daemon is on the
// bus before anything could notify it and goes after its client.
class DesktopNoticesTest : public vpn_test::VpnProviderTest {
  protected:
    DesktopNoticesTest() {
        // The controller is one instance for the whole process, and the titles and bodies expected
        // below are English.
        core::testing::runTask(theme::ThemeController::instance().changeLanguage("en"));
    }

    ConnectionFlow& flow() { return provider->connection(); }

    // The clock in steps of a second, with the real main loop turned between them so that the
    // daemon's answers arrive (each notification replaces the one before by its id).
    void runFor(std::chrono::seconds time) {
        // runFor(22s) makes 22 steps, about 110 ms of real time. A single jump of the clock would
        // leave no room for a daemon's reply between two notices, and the second could not name
        // the first one's id.
        for (auto passed = 0s; passed < time; ++passed) {
            clock.advance(1s);
            test_service::runLoopFor(5ms);
        }
    }

    void connectByTheUser() {
        vpn_test::Ended<ConnectionFlow::Outcome> ended;
        start(flow().connect(std::nullopt, server(1, "198.51.100.7")), &ended);
        // Ends as soon as the connect does and gives up after 60 steps, so a connect that hangs
        // fails at the assertion below instead of blocking the run.
        for (int second = 0; second < 60 && !ended.done; ++second) {
            runFor(1s);
        }
        ASSERT_TRUE(ended.done);
        ASSERT_EQ(provider->state(), VpnViewState::connected);
    }

    void disconnectByTheUser() {
        vpn_test::Ended<ConnectionFlow::StopFailure> ended;
        start(flow().disconnect(), &ended);
        runFor(2s);
        ASSERT_TRUE(ended.done);
        ASSERT_EQ(provider->state(), VpnViewState::idle);
    }

    // Past the fresh tunnel's grace, then two checks that find the physical network down.
    void dropTheNetwork() {
        runFor(22s);
        setInterface("eth0", "down", "0");
        engine.script("checkLinuxTunnel", {vpn_test::success(false)});
        // The state is asserted while eth0 is still down; once it is up again, a reconnect could
        // already have moved the session on.
        runFor(6s);
        ASSERT_EQ(provider->state(), VpnViewState::reconnectRequired);
        // With the network back, the engine's script decides what the caller's next runFor brings:
        // a reconnect when the engine answers well, the giving up when start fails.
        setInterface("eth0", "up", "1");
    }

    // Reads the daemon's whole log afresh at each call, oldest first, so it can be polled until an
    // expected notice has come in.
    std::vector<Shown> shown() const {
        std::vector<Shown> all;
        for (const test_support::VariantPtr& call : daemon.calls("Notify")) {
            Shown one;
            const gchar* application = nullptr;
            const gchar* icon = nullptr;
            const gchar* title = nullptr;
            const gchar* body = nullptr;
            // The & in the format borrows each string from the variant instead of copying it, so
            // nothing needs freeing, but the pointers hold only while call does. The three nulls
            // skip the actions, the hints and the timeout.
            g_variant_get(call.get(), "(&su&s&s&sasa{sv}i)", &application, &one.replaces, &icon,
                          &title, &body, nullptr, nullptr, nullptr);
            one.application = application;
            one.icon = icon;
            one.title = title;
            one.body = body;
            all.push_back(std::move(one));
        }
        return all;
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> all;
        for (const Shown& one : shown()) {
            all.push_back(one.title);
        }
        return all;
    }

    test_support::DbusMock daemon{"notification_daemon", "org.freedesktop.Notifications",
                                  "/org/freedesktop/Notifications"};
    platform::DesktopNotifications notifications{
        [this](const std::string& reason) { failures.push_back(reason); }};
    // Whether traffic is blocked is asked when the notice is given, not when the text is read
    // back, since the body of the giving up depends on it.
    DesktopNotices notices{*provider, [this](DesktopNotice notice) {
                               const NoticeText text =
                                   noticeText(notice, provider->trafficBlocked());
                               notifications.show(text.title, text.body);
                           }};
    std::vector<std::string> failures;
};

TEST_F(DesktopNoticesTest, TheDaemonHearsOfTheDropAndTheReconnectButNeverOfTheUsersOwnActs) {
    ASSERT_TRUE(daemon.ok());
    connectByTheUser();
    disconnectByTheUser();
    connectByTheUser();
    ASSERT_TRUE(test_service::runLoopUntil([] { return true; }));
    EXPECT_TRUE(shown().empty()) << "the user's connect and disconnect were told";

    // Keeps the tunnel healthy through the 22 seconds that dropTheNetwork lets pass first; the
    // failing answer is scripted only after them.
    engine.script("checkLinuxTunnel", {vpn_test::success(true)});
    dropTheNetwork();
    // The reconnect needs a running engine and a working tunnel again, so both answers are in
    // place before the clock moves.
    engine.script("isRunning", {vpn_test::success(true)});
    engine.script("checkLinuxTunnel", {vpn_test::success(true)});
    runFor(10s);
    ASSERT_EQ(provider->state(), VpnViewState::connected);
    disconnectByTheUser();
    ASSERT_TRUE(test_service::runLoopUntil([&] { return shown().size() >= 2; }));
    // A third, unwanted notice would arrive a little after the second. Waiting on gives it time to
    // show up and break the exact comparison below.
    test_service::runLoopFor(200ms);

    const std::vector<Shown> all = shown();
    ASSERT_EQ(titles(), (std::vector<std::string>{"The VPN connection dropped",
                                                  "The VPN is connected again"}));
    EXPECT_EQ(all[0].body, "Vorn-VPN reconnects by itself as soon as the internet is back.");
    EXPECT_EQ(all[1].body, "Your traffic goes through the VPN again.");
    for (const Shown& one : all) {
        EXPECT_EQ(one.application, "Vorn-VPN");
        EXPECT_EQ(one.icon, "com.quendril.vornvpn");
    }
    // One story, one bubble: the second replaces the first.
    EXPECT_EQ(all[0].replaces, 0u);
    // The daemon hands out the ids, so the test asks only that one was sent along.
    EXPECT_NE(all[1].replaces, 0u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(DesktopNoticesTest, GivingUpSaysTrafficIsBlockedAndTheWayOutAndTheStopAfterIsSilent) {
    ASSERT_TRUE(daemon.ok());
    connectByTheUser();
    engine.script("checkLinuxTunnel", {vpn_test::success(true)});
    dropTheNetwork();
    // Each new start is refused from here on, and 90 seconds are enough for the automatic attempts
    // to be used up.
    engine.script("start", {vpn_test::error("START_FAILED")});
    runFor(90s);
    ASSERT_EQ(provider->errorCode(), VpnErrorCode::autoReconnectFailed);
    ASSERT_TRUE(provider->trafficBlocked());
    // The user's own stop comes last on purpose: the list below must still hold two notices, not
    // three.
    disconnectByTheUser();
    ASSERT_TRUE(test_service::runLoopUntil([&] { return shown().size() >= 2; }));
    test_service::runLoopFor(200ms);

    const std::vector<Shown> all = shown();
    ASSERT_EQ(titles(), (std::vector<std::string>{"The VPN connection dropped",
                                                  "The VPN could not reconnect"}));
    EXPECT_EQ(all[1].body, "Traffic is blocked until you connect again or turn the VPN off.");
}

TEST_F(DesktopNoticesTest, TheServiceEndingTheSessionForTheSubscriptionIsToldOtherRefusalsAreNot) {
    ASSERT_TRUE(daemon.ok());
    // A traffic limit and a blocked device are other stories than a subscription that ran out.
    for (const char* reason : {"device_blocked", "free_limit_reached"}) {
        SCOPED_TRACE(reason);
        // Access is granted again at the top of each round, since the refusal of the round before
        // would stop the next connect.
        access = {{"can_start", true}};
        connectByTheUser();
        access = {{"can_start", false}, {"reason", reason}, {"message", "No"}};
        // The refusal reaches a session that is already running, so it takes effect only at the
        // next periodic check, one watch period away at most; the 2 seconds leave room for the
        // stop.
        runFor(ConnectionFlow::kWatchPeriod + 2s);
        ASSERT_EQ(provider->state(), VpnViewState::idle);
    }

    access = {{"can_start", true}};
    connectByTheUser();
    access = {{"can_start", false}, {"reason", "plan_expired"}, {"message", "Your plan ended"}};
    runFor(ConnectionFlow::kWatchPeriod + 2s);
    ASSERT_EQ(provider->state(), VpnViewState::idle);
    ASSERT_TRUE(test_service::runLoopUntil([&] { return !shown().empty(); }));
    test_service::runLoopFor(200ms);

    const std::vector<Shown> all = shown();
    // The log covers the whole test, so a single title also proves that the two refusals in the
    // loop were not told.
    ASSERT_EQ(titles(), std::vector<std::string>{"Your subscription has ended"});
    EXPECT_EQ(all[0].body, "The VPN was disconnected. Renew your plan to connect again.");
}

// Every notice reads in the language in force.
TEST_F(DesktopNoticesTest, TheTextsFollowTheLanguage) {
    core::testing::runTask(theme::ThemeController::instance().changeLanguage("fa"));
    EXPECT_EQ(noticeText(DesktopNotice::dropped, false).title, "اتصال VPN قطع شد");
    // Only the difference is checked: the user must be able to tell from the body whether traffic
    // is held back.
    EXPECT_NE(noticeText(DesktopNotice::gaveUp, true).body,
              noticeText(DesktopNotice::gaveUp, false).body);
    core::testing::runTask(theme::ThemeController::instance().changeLanguage("ru"));
    EXPECT_EQ(noticeText(DesktopNotice::subscriptionEnded, false).title,
              "Ваша подписка закончилась");
    // The language outlives this test in the shared controller, so it is put back.
    core::testing::runTask(theme::ThemeController::instance().changeLanguage("en"));
}

}  // namespace
}  // namespace vorn::ui
