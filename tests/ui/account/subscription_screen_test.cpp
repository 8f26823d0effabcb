// The subscription screen as a user meets it, against the REST test service (account_fixture.h):
// the signed-out view, the plan cards' prices and buttons for each kind of plan, every way a
// purchase can fail, the hand-off of the checkout page to the recording browser, and the
// account checks afterwards, whose timeline runs on a ManualClock.
#include <gtest/gtest.h>

#include "app/core/clock.h"
#include "app/core/task_scope.h"
#include "app/core/testing/manual_clock.h"
#include "app/core/text.h"
#include "app/providers/api_provider.h"
#include "app/ui/account/account_formats.h"
#include "tests/ui/account/account_fixture.h"

namespace vorn::ui::account_test {
namespace {

using namespace std::chrono_literals;
using account::PlanCard;
using account::SubscriptionScreen;

// The checkout test answers with this address after a leading space and expects the browser to
// record it without one.
constexpr const char* kCheckoutUrl = "https://pay.example.test/c/session-1";

// Two free plans and one paid one, so that "Current Plan", "Current" and "Upgrade" can be on
// screen at once. Only Pro names a currency, and its 999 euro cents must still read "$9.99 /
// month".
Json plans() {
    return Json::array({
        {{"id", 1},
         {"name", "Free"},
         {"price_cents", 0},
         {"interval", "month"},
         {"stripe_price_id", "price_free"}},
        {{"id", 2},
         {"name", "Starter"},
         {"price_cents", 0},
         {"interval", "month"},
         {"stripe_price_id", "price_starter"}},
        {{"id", 3},
         {"name", "Pro"},
         {"price_cents", 999},
         {"currency", "eur"},
         {"interval", "month"},
         {"stripe_price_id", "price_pro"}},
    });
}

// Writes a UTC time relative to the real system clock, not the ManualClock: +720 hours gives a
// subscription with 30 days left, -24 hours one that ended a day ago.
std::string isoFromNow(std::chrono::hours offset) {
    const auto when =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
    char text[32];
    // The trailing Z promises UTC, hence gmtime and not localtime. A four-digit year gives 20
    // characters plus the ending zero, which fit the 32 bytes.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&when));
    return text;
}

class SubscriptionScreenTest : public AccountScreensTest {
  protected:
    // Runs before the test body, so a test that wants another plan list replaces this answer
    // before it opens the screen.
    SubscriptionScreenTest() { service().answer("GET", "/api/plans", Answer::json(200, plans())); }

    // Pushes the screen and runs the loop until its plan load has ended, well or badly, so callers
    // can read the view at once. Once the screen has left the stack, tests may compare its address
    // but must not use the reference.
    SubscriptionScreen& openScreen() {
        navigation.push(context.subscriptionScreen());
        auto* screen = dynamic_cast<SubscriptionScreen*>(&navigation.top());
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(runLoopUntil([&] { return !screen->isLoadingPlans(); }));
        settle();
        return *screen;
    }

    // Looks a card up by its plan's name. Tests call this anew after each account change instead
    // of keeping a card, so they do not depend on whether the screen reuses its cards.
    static PlanCard& card(SubscriptionScreen& screen, const std::string& name) {
        for (const auto& card : screen.planCards()) {
            if (card->plan().name == name) {
                return *card;
            }
        }
        throw std::runtime_error("no card " + name);
    }

    // Presses "Upgrade" on the paid plan and waits until the purchase settles or polls.
    void buyPro(SubscriptionScreen& screen) {
        // Clears the previous message, so that what is read afterwards belongs to this purchase.
        // Rows of the failure table share their wording, and a leftover toast would let a silent
        // failure pass.
        snackBar.dismiss();
        card(screen, "Pro").button().clicked();
        // A failed purchase ends isCheckingOut(); a started one keeps it true and sets
        // isPolling(), so waiting for the first alone would time out on success.
        ASSERT_TRUE(runLoopUntil([&] { return !screen.isCheckingOut() || screen.isPolling(); }));
        settle();
    }

    // Count of account checks the service received.
    static std::size_t checks() { return service().requestsTo("GET", "/api/me").size(); }
};

TEST_F(SubscriptionScreenTest, SignedOutOffersOnlyTheWayToSignIn) {
    runTask(state().auth->signout());
    SubscriptionScreen& screen = openScreen();
    EXPECT_EQ(screen.view(), "signed-out");
    EXPECT_TRUE(shows(screen, "You need to log in first to view or upgrade your subscription."));
    ASSERT_NE(screen.goToSignInButton(), nullptr);
    EXPECT_EQ(screen.goToSignInButton()->get_label(), "Go to Sign In");
    EXPECT_TRUE(shows(screen.titleBar(), "Upgrade / Subscribe"));
    screenshotsInEveryLook("subscription_signed_out");
    screen.goToSignInButton()->clicked();
    auto* signInPage = dynamic_cast<Gtk::Label*>(&navigation.top());
    ASSERT_NE(signInPage, nullptr);
    EXPECT_EQ(signInPage->get_text(), "sign-in page");
}

// Takes one open screen through three accounts: on the free plan, on Pro with 30 days left, and on
// Pro that ended a day ago. The cards must follow each change without the screen being opened
// again.
TEST_F(SubscriptionScreenTest, PlanCardsShowPricesAndWhatTheirButtonWouldDo) {
    signIn({{"id", 7}, {"plan_id", 1}, {"subscription", "active"}});
    SubscriptionScreen& screen = openScreen();
    ASSERT_EQ(screen.view(), "plans");
    ASSERT_EQ(screen.planCards().size(), 3u);
    EXPECT_EQ(screen.planCards()[0]->plan().name, "Free") << "the service's order";

    struct Expected {
        const char* plan;
        const char* button;
        bool pressable;
        const char* price;
        const char* description;
    };
    const auto check = [&](const std::vector<Expected>& rows) {
        for (const Expected& row : rows) {
            SCOPED_TRACE(row.plan);
            PlanCard& shown = card(screen, row.plan);
            EXPECT_EQ(shown.buttonText(), row.button);
            EXPECT_EQ(shown.button().get_sensitive(), row.pressable);
            EXPECT_EQ(shown.priceText(), row.price);
            EXPECT_EQ(shown.descriptionText(), row.description);
        }
    };
    constexpr const char* kFree = "Free tier: limited monthly usage";
    constexpr const char* kPremium = "Premium plan — unlimited usage";
    // A free plan that is the user's cannot be bought again; another free plan says "Current".
    // The dollar sign stands whatever the plan's currency.
    check({{"Free", "Current Plan", false, "Free", kFree},
           {"Starter", "Current", true, "Free", kFree},
           {"Pro", "Upgrade", true, "$9.99 / month", kPremium}});

    // Kept in a variable because the account and the expected line must use the very same time; a
    // second call could fall on another day.
    const std::string endsAt = isoFromNow(std::chrono::hours(24 * 30));
    becomes(
        {{"id", 7}, {"plan_id", 3}, {"subscription", "active"}, {"subscription_ends_at", endsAt}});
    settle();
    check({{"Pro", "Current Plan", false, "$9.99 / month", kPremium},
           {"Free", "Current", true, "Free", kFree}});
    EXPECT_EQ(card(screen, "Pro").activeUntilText(),
              "Active until: " + core::leftToRight(*account::localDate(endsAt)));
    screenshotsInEveryLook("subscription_plans");

    // The paid plan has ended: it can be bought again, without the "Active until" line.
    becomes({{"id", 7},
             {"plan_id", 3},
             {"subscription", "active"},
             {"subscription_ends_at", isoFromNow(-std::chrono::hours(24))}});
    settle();
    // The account still says plan 3 and "active"; the end date alone turns the button back into
    // "Upgrade".
    check({{"Pro", "Upgrade", true, "$9.99 / month", kPremium}});
    EXPECT_EQ(card(screen, "Pro").activeUntilText(), "");
}

TEST_F(SubscriptionScreenTest, AnEmptyPlanListOffersTryAgain) {
    signIn({{"id", 7}});
    service().answer("GET", "/api/plans", Answer::text(503, "down"));
    SubscriptionScreen& screen = openScreen();
    EXPECT_EQ(screen.view(), "empty");
    EXPECT_EQ(screen.emptyMessage(), "Something went wrong. Please wait and try again.");
    EXPECT_FALSE(snackBar.showing()) << "the page says it; a toast would say it twice";
    screenshotsInEveryLook("subscription_no_plans");
    // The same words in every language.
    runTask(themes().changeLanguage("ar"));
    EXPECT_EQ(screen.tryAgainButton().get_label(), "Try again");
    runTask(themes().changeLanguage("en"));

    service().answer("GET", "/api/plans", Answer::json(200, plans()));
    screen.tryAgainButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return screen.view() == "plans"; }));
    EXPECT_EQ(screen.planCards().size(), 3u);
}

TEST_F(SubscriptionScreenTest, PlansLoadWhileAnotherLoadOfTheApiStateRuns) {
    signIn({{"id", 7}});
    // Another load of the shared API state is still under way when the screen opens.
    service().answer("GET", "/api/me", Answer::json(200, {{"id", 7}}).withDelay(400ms));
    // spawn() starts the fetch and returns, where runTask() would wait for it to end. The 400 ms
    // delay keeps isLoading() true while the screen asks for its plans.
    core::spawn(state().api->fetchUser());
    ASSERT_TRUE(state().api->isLoading());
    const std::size_t asked = service().requestsTo("GET", "/api/plans").size();

    SubscriptionScreen& screen = openScreen();
    EXPECT_EQ(screen.view(), "plans");
    EXPECT_EQ(screen.planCards().size(), 3u);
    EXPECT_EQ(service().requestsTo("GET", "/api/plans").size(), asked + 1);
    EXPECT_FALSE(snackBar.showing());
}

TEST_F(SubscriptionScreenTest, EveryFailedPurchaseSaysWhyAndLeavesTheButtonsUsable) {
    signIn({{"id", 7}});
    SubscriptionScreen& screen = openScreen();
    const struct {
        Answer answer;
        const char* message;
    } rows[] = {
        {Answer::json(200, Json::object()), "No checkout url returned"},
        {Answer::json(201, {{"url", "   "}}), "No checkout url returned"},
        {Answer::json(200, {{"url", nullptr}}), "No checkout url returned"},
        // Plain http to another machine, or another program's scheme, never reaches a browser.
        {Answer::json(200, {{"url", "http://pay.example.test/c/1"}}),
         "Could not launch checkout URL"},
        {Answer::json(200, {{"url", "file:///etc/passwd"}}), "Could not launch checkout URL"},
        // Allowed, but this machine has no browser for plain http.
        {Answer::json(200, {{"url", "http://127.0.0.1:9/pay"}}), "Could not launch checkout URL"},
        {Answer::text(500, "oops"), "Something went wrong. Please wait and try again."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        service().answer("POST", "/api/stripe/checkout", row.answer);
        buyPro(screen);
        EXPECT_FALSE(screen.isCheckingOut());
        EXPECT_FALSE(screen.isPolling());
        EXPECT_EQ(snackBar.message(), row.message);
        EXPECT_TRUE(card(screen, "Pro").button().get_sensitive());
        EXPECT_FALSE(card(screen, "Pro").busy());
    }
    EXPECT_EQ(app().browser.opened(), "") << "nothing reached the browser";
    const auto sent = service().requestsTo("POST", "/api/stripe/checkout");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().json().at("price_id"), "price_pro");
    EXPECT_EQ(sent.back().json().at("success_url"), service().url("/payment-success"));
}

// Follows one purchase on the real clock: the page opens in the browser, the first check still
// reads "pending", the second reads "active", and the screen leaves the stack by itself.
TEST_F(SubscriptionScreenTest, TheCheckoutPageOpensInTheBrowserAndAnActivePlanClosesTheScreen) {
    signIn({{"id", 7}, {"plan_id", 1}, {"subscription", "active"}});
    SubscriptionScreen& screen = openScreen();
    service().answer("POST", "/api/stripe/checkout",
                     Answer::json(200, {{"id", "cs_1"}, {"url", std::string(" ") + kCheckoutUrl}}));
    // Must be set before the press, because the first check goes out as soon as polling starts.
    // The count taken next leaves out the account requests made so far.
    service().answer("GET", "/api/me",
                     Answer::json(200, {{"id", 7}, {"plan_id", 1}, {"subscription", "pending"}}));
    const std::size_t before = checks();
    buyPro(screen);
    ASSERT_TRUE(screen.isPolling());
    ASSERT_TRUE(runLoopUntil([&] { return !app().browser.opened().empty(); }));
    // Equality with one address and its line end shows that the browser was started once, and that
    // the space before the address in the answer was trimmed.
    EXPECT_EQ(app().browser.opened(), std::string(kCheckoutUrl) + "\n");
    // The first check runs at once; every plan button waits meanwhile.
    ASSERT_TRUE(runLoopUntil([&] { return checks() == before + 1; }));
    settle();
    for (const auto& shown : screen.planCards()) {
        EXPECT_TRUE(shown->busy());
        EXPECT_FALSE(shown->button().get_sensitive());
    }
    screenshotsInEveryLook("subscription_checking_out");

    service().answer("GET", "/api/me",
                     Answer::json(200, {{"id", 7}, {"plan_id", 3}, {"subscription", "active"}}));
    // The next check, 3 seconds on, finds the plan active.
    ASSERT_TRUE(runLoopUntil([&] { return &navigation.top() != &screen; }, 15s));
    EXPECT_EQ(snackBar.message(), "Subscription activated!");
    EXPECT_EQ(state().auth->user()->planId, 3);
}

// Puts the screen's timing on a clock that moves only when a test advances it, while requests
// still take real time. A test therefore alternates the two: advance the clock, then run the loop
// until the service has the request and the answer is back.
class PollingTimelineTest : public SubscriptionScreenTest {
  protected:
    // Starts a purchase whose account checks never succeed, on the manual clock.
    SubscriptionScreen& polling(Answer accountAnswer) {
        signIn({{"id", 7}});
        SubscriptionScreen& screen = openScreen();
        service().answer("POST", "/api/stripe/checkout",
                         Answer::json(200, {{"url", kCheckoutUrl}}));
        service().answer("GET", "/api/me", std::move(accountAnswer));
        // Taken after sign-in and opening and right before the press, so that base + 1 is the
        // check that polling makes at once.
        base = checks();
        buyPro(screen);
        EXPECT_TRUE(screen.isPolling());
        return screen;
    }

    // Counts from base, not from zero. A clock tick that comes while a check is unanswered is
    // skipped, so returning before the answer is in would shift the counts of the steps that
    // follow.
    void waitForChecks(std::size_t count) {
        ASSERT_TRUE(runLoopUntil([&] { return checks() == base + count; }));
        // Let the answer come back before time moves on.
        ASSERT_TRUE(runLoopUntil([&] { return !state().api->isLoading(); }));
    }

    // Declared before useClock: members are destroyed in reverse order, so the clock outlives the
    // scope that was given it.
    core::testing::ManualClock clock;
    core::ScopedClock useClock{clock};
    std::size_t base = 0;
};

TEST_F(PollingTimelineTest, ChecksAtOnceThenEvery3SecondsAndStopsAfterThe100th) {
    SubscriptionScreen& screen =
        polling(Answer::json(200, {{"id", 7}, {"plan_id", 2}, {"subscription", "pending"}}));
    waitForChecks(1);
    // One millisecond short of the interval. runReady() then gives anything due its chance to run,
    // so an unchanged count means that nothing was due.
    clock.advance(2999ms);
    clock.runReady();
    EXPECT_EQ(checks(), base + 1) << "no check before 3 seconds";
    for (int check = 2; check <= SubscriptionScreen::kMaximumChecks; ++check) {
        // Check 2 needs only the millisecond left over from above, 2999 + 1 = 3000; each later one
        // needs a full interval.
        clock.advance(check == 2 ? 1ms : 3000ms);
        waitForChecks(check);
        EXPECT_EQ(screen.pollAttempts(), check);
    }
    // The last allowed check has been answered, yet the purchase still counts as open; the next
    // tick finds the maximum used up and ends it. With 100 checks the last falls at 297 seconds
    // and the end at 300.
    EXPECT_TRUE(screen.isCheckingOut());
    snackBar.dismiss();
    clock.advance(3000ms);
    settle();
    EXPECT_FALSE(screen.isPolling());
    EXPECT_FALSE(screen.isCheckingOut());
    EXPECT_TRUE(card(screen, "Pro").button().get_sensitive());
    EXPECT_FALSE(snackBar.showing()) << "the end of the checks is silent";
    clock.advance(30000ms);
    test_service::runLoopFor(100ms);
    EXPECT_EQ(checks(), base + SubscriptionScreen::kMaximumChecks);
}

TEST_F(PollingTimelineTest, ATickWhileACheckIsUnansweredIsSkippedAndNotCounted) {
    SubscriptionScreen& screen =
        polling(Answer::json(200, {{"id", 7}, {"subscription", "pending"}}).withDelay(300ms));
    // Waits for the request alone, not with waitForChecks(), which would also wait for the delayed
    // answer and so miss the case.
    ASSERT_TRUE(runLoopUntil([&] { return checks() == base + 1; }));
    // The tick falls due within the 300 ms of real time before the answer, and must neither send a
    // request nor use up one of the attempts.
    clock.advance(3000ms);
    EXPECT_EQ(screen.pollAttempts(), 1);
    EXPECT_EQ(checks(), base + 1);
    ASSERT_TRUE(runLoopUntil([&] { return !state().api->isLoading(); }));
    test_service::runLoopFor(50ms);
    clock.advance(3000ms);
    ASSERT_TRUE(runLoopUntil([&] { return checks() == base + 2; }));
    EXPECT_EQ(screen.pollAttempts(), 2);
    // The state objects outlive the test: the last answer must be in before the next test.
    ASSERT_TRUE(runLoopUntil([&] { return !state().api->isLoading(); }));
}

TEST_F(PollingTimelineTest, LeavingTheScreenStopsTheChecks) {
    SubscriptionScreen& screen = polling(Answer::text(503, "down"));
    waitForChecks(1);
    settle();
    // Only the first failed check speaks.
    EXPECT_EQ(snackBar.message(), "Something went wrong. Please wait and try again.");
    // A failed check does not end the polling. Seeing a second one first makes the silence after
    // leaving mean something.
    clock.advance(3000ms);
    waitForChecks(2);
    // With the old toast gone, one showing at the end could only come from a check made or
    // answered after this point.
    snackBar.dismiss();
    screen.backButton().clicked();
    settle();
    clock.advance(30000ms);
    test_service::runLoopFor(100ms);
    settle();
    EXPECT_EQ(checks(), base + 2);
    EXPECT_FALSE(snackBar.showing());
}

}  // namespace
}  // namespace vorn::ui::account_test
