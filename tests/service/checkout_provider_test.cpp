// Tests CheckoutProvider against the in-process test service over real HTTP, with the session in a
// real gnome-keyring (provider_fixture.h), a recording stand-in for the browser and, for the
// account checks, the manual clock. No display: what the screen would show is the provider's
// stop reason and its events.
#include "app/providers/checkout_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/core/testing/manual_clock.h"
#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "tests/service/provider_fixture.h"

namespace vorn::rest_testing {
namespace {

using namespace std::chrono_literals;
using Reason = CheckoutStop::Reason;

// Takes CheckoutProvider from the request for a payment page, through the launch, to the account
// checks that follow. SetUp signs authState in; each test scripts the answers to POST
// /api/stripe/checkout and GET /api/me and builds its own CheckoutProvider over the shared api.
// Check times move only with clock.advance, while answers arrive through the running event loop,
// so the tests alternate the two: move the clock, then wait for the request count and for api to
// become idle.
constexpr const char* kSomethingWentWrong = "Something went wrong. Please wait and try again.";
// Any check answered with this leaves the purchase running, as the subscription is not "active".
// Its plan 2 differs from the plan 3 of the activation test, so a replaced user can be told apart.
const Json kPending = {{"id", 7}, {"plan_id", 2}, {"subscription", "pending"}};

class CheckoutProviderTest : public ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        storeSession(std::chrono::system_clock::now() + 1h, User{});
        service.answer("GET", "/api/me", Answer::json(200, kPending));
        preferences.setBool(AuthProvider::kRememberMeKey, true);
        // Needs the stored session, the /api/me answer and the remember-me preference set above. A
        // fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(runTask(authState.tryAutoLogin()));
        ASSERT_TRUE(authState.accessToken());
    }

    // The callback holds a pointer to the fixture, so a provider given it must not outlive the
    // test object.
    CheckoutProvider::OpenUrl browser() {
        return [this](std::string url) { return openInBrowser(std::move(url)); };
    }
    // Takes the URL by value so that the coroutine frame owns the string. The URL is recorded even
    // when browserOpens makes the launch fail.
    core::Task<bool> openInBrowser(std::string url) {
        opened.push_back(std::move(url));
        co_return browserOpens;
    }
    // Counts every GET /api/me in the service's record, whoever sent it, so the tests take a base
    // count before start and compare with that.
    std::size_t checks() const { return service.requestsTo("GET", "/api/me").size(); }
    // The count rises when a request reaches the service, before its answer is handled. The second
    // wait lets that answer through; without it the next tick could find the check open and be
    // skipped. An extra request breaks the equality.
    void waitForChecks(std::size_t count) {
        ASSERT_TRUE(runLoopUntil([&] { return checks() == count; }));
        ASSERT_TRUE(runLoopUntil([&] { return !api.isLoading(); }));
    }

    core::testing::ManualClock clock;
    // Declared before the providers and therefore destroyed after them.
    core::ScopedClock useClock{clock};
    ApiProvider api{apiServiceWith(online), online};
    AuthProvider authState{auth, identity, preferences, online};
    std::vector<std::string> opened;
    bool browserOpens = true;
};

TEST_F(CheckoutProviderTest, OnlyAnHttpsOrLoopbackHttpPaymentPageReachesTheBrowser) {
    struct Row {
        const char* name;
        Answer answer;
        std::optional<CheckoutStop> stop;  // nullopt: the page opened and the checks began
        // Empty means the browser must not be called at all.
        std::string opens;
        bool browserOpens = true;
    };
    // The URL is trimmed before it is judged: the first row opens without its blanks, and three
    // blanks count as no URL, not as a failed launch. The refusal row expects the general text,
    // not the service's "Unknown price.". The last row has both a stop and an opened page, since
    // the browser got the URL and reported failure.
    const Row rows[] = {
        {"https", Answer::json(200, {{"url", " https://pay.example/cs_1 "}}), std::nullopt,
         "https://pay.example/cs_1"},
        {"loopback http", Answer::json(200, {{"url", "http://127.0.0.1:9/checkout/1"}}),
         std::nullopt, "http://127.0.0.1:9/checkout/1"},
        {"localhost http", Answer::json(200, {{"url", "http://localhost:9/c"}}), std::nullopt,
         "http://localhost:9/c"},
        {"plain http elsewhere", Answer::json(200, {{"url", "http://pay.example/cs_1"}}),
         CheckoutStop{Reason::couldNotLaunch, std::nullopt}, ""},
        {"a local file", Answer::json(200, {{"url", "file:///etc/passwd"}}),
         CheckoutStop{Reason::couldNotLaunch, std::nullopt}, ""},
        {"another scheme", Answer::json(200, {{"url", "javascript:alert(1)"}}),
         CheckoutStop{Reason::couldNotLaunch, std::nullopt}, ""},
        {"no url", Answer::json(200, {{"id", "cs_1"}}),
         CheckoutStop{Reason::noCheckoutUrl, std::nullopt}, ""},
        {"a blank url", Answer::json(200, {{"url", "   "}}),
         CheckoutStop{Reason::noCheckoutUrl, std::nullopt}, ""},
        {"the service refuses", Answer::json(422, {{"message", "Unknown price."}}),
         CheckoutStop{Reason::noCheckoutUrl, kSomethingWentWrong}, ""},
        {"no browser", Answer::json(200, {{"url", "https://pay.example/cs_2"}}),
         CheckoutStop{Reason::couldNotLaunch, std::nullopt}, "https://pay.example/cs_2", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        opened.clear();
        browserOpens = row.browserOpens;
        service.answer("POST", "/api/stripe/checkout", row.answer);
        // A new provider for each row, so checks begun by one row do not carry over into the next.
        CheckoutProvider checkout(api, authState, browser());

        EXPECT_EQ(runTask(checkout.start("p_1")), row.stop);
        EXPECT_EQ(opened, row.opens.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{row.opens});
        EXPECT_EQ(checkout.isPolling(), !row.stop);
        EXPECT_EQ(checkout.isCheckingOut(), !row.stop) << "an early stop frees the plan buttons";
        // A row that opened its page also sent its first check at once. Waiting here keeps that
        // request from running into the next row, which shares api.
        ASSERT_TRUE(runLoopUntil([&] { return !api.isLoading(); }));
    }
}

TEST_F(CheckoutProviderTest, SignedOutNothingIsAsked) {
    // Uses the same stores as authState but is never asked to log in: a session in the keyring
    // alone does not count as signed in.
    AuthProvider signedOut{auth, identity, preferences, online};
    CheckoutProvider checkout(api, signedOut, browser());
    EXPECT_EQ(runTask(checkout.start("p_1")), (CheckoutStop{Reason::notAuthenticated, {}}));
    EXPECT_TRUE(service.requestsTo("POST", "/api/stripe/checkout").empty());
    EXPECT_FALSE(checkout.isCheckingOut());
}

TEST_F(CheckoutProviderTest, ChecksAtOnceThenEvery3SecondsAndStopsSilentlyAfterThe100th) {
    service.answer("POST", "/api/stripe/checkout",
                   Answer::json(200, {{"url", "https://p.example"}}));
    // Replaces the pending answer from SetUp. Failed checks count as attempts and do not end the
    // polling.
    service.answer("GET", "/api/me", Answer::text(503, "down"));
    CheckoutProvider checkout(api, authState, browser());
    std::vector<std::string> told;
    auto listening = checkout.onFirstCheckFailed([&](std::string m) { told.push_back(m); });
    const std::size_t base = checks();

    EXPECT_EQ(runTask(checkout.start("p_1")), std::nullopt);
    waitForChecks(base + 1);
    clock.advance(2999ms);
    clock.runReady();
    EXPECT_EQ(checks(), base + 1) << "no check before 3 seconds";
    for (int check = 2; check <= CheckoutProvider::kMaximumChecks; ++check) {
        // 2999 ms have already passed, so 1 ms completes the first period. Check 1 runs at 0 s,
        // check 2 at 3 s and check 100 at 297 s.
        clock.advance(check == 2 ? 1ms : 3000ms);
        waitForChecks(base + check);
        EXPECT_EQ(checkout.pollAttempts(), check);
    }
    // The last answer does not end the purchase; the tick after it, at 300 s, does.
    EXPECT_TRUE(checkout.isCheckingOut());
    clock.advance(3000ms);
    clock.runReady();
    EXPECT_FALSE(checkout.isPolling());
    EXPECT_FALSE(checkout.isCheckingOut());
    clock.advance(30000ms);
    // Ten more periods have passed on the manual clock; the real 50 ms give a stray request time
    // to reach the service and be counted.
    runLoopFor(50ms);
    EXPECT_EQ(checks(), base + CheckoutProvider::kMaximumChecks);
    EXPECT_EQ(told, std::vector<std::string>{kSomethingWentWrong}) << "only the first failure";
}

TEST_F(CheckoutProviderTest, ATickWhileACheckIsUnansweredIsSkippedAndNotCounted) {
    service.answer("POST", "/api/stripe/checkout",
                   Answer::json(200, {{"url", "https://p.example"}}));
    // The delay is real time, so the manual clock can reach the next tick while the answer is
    // still open.
    service.answer("GET", "/api/me", Answer::json(200, kPending).withDelay(300ms));
    CheckoutProvider checkout(api, authState, browser());
    const std::size_t base = checks();
    EXPECT_EQ(runTask(checkout.start("p_1")), std::nullopt);
    // Waits only for the request to arrive. waitForChecks would also wait for the answer, and the
    // tick below would no longer meet an open check.
    ASSERT_TRUE(runLoopUntil([&] { return checks() == base + 1; }));
    clock.advance(3000ms);
    EXPECT_EQ(checkout.pollAttempts(), 1);
    waitForChecks(base + 1);
    runLoopFor(50ms);
    clock.advance(3000ms);
    waitForChecks(base + 2);
    EXPECT_EQ(checkout.pollAttempts(), 2);
}

TEST_F(CheckoutProviderTest, AnActivePlanEndsThePurchaseAndBecomesTheCurrentUser) {
    service.answer("POST", "/api/stripe/checkout",
                   Answer::json(200, {{"url", "https://p.example"}}));
    CheckoutProvider checkout(api, authState, browser());
    int activations = 0;
    auto listening = checkout.onActivated([&] { ++activations; });
    const std::size_t base = checks();
    EXPECT_EQ(runTask(checkout.start("p_1")), std::nullopt);
    waitForChecks(base + 1);
    EXPECT_EQ(activations, 0);

    // Set before the clock moves, so the check at 3 s is the first to see the active plan.
    service.answer("GET", "/api/me",
                   Answer::json(200, {{"id", 7}, {"plan_id", 3}, {"subscription", "active"}}));
    clock.advance(3000ms);
    ASSERT_TRUE(runLoopUntil([&] { return activations == 1; }));
    EXPECT_EQ(authState.user()->planId, 3);
    EXPECT_FALSE(checkout.isCheckingOut());
    EXPECT_FALSE(checkout.isPolling());
    // A second purchase may begin.
    EXPECT_EQ(runTask(checkout.start("p_2")), std::nullopt);
    // Read straight after start: /api/me still answers "active", so the first check's answer can
    // end this purchase too once the loop runs on.
    EXPECT_TRUE(checkout.isCheckingOut());
    ASSERT_TRUE(runLoopUntil([&] { return !api.isLoading(); }));
}

}  // namespace
}  // namespace vorn::rest_testing
