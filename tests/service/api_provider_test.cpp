// Tests ApiProvider against the in-process test service over real HTTP, with a valid session in a
// real gnome-keyring (provider_fixture.h). Results and errorMessage are read from the provider,
// what was sent from the service's record, and the failure lines from the captured app log.
#include "app/providers/api_provider.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/core/task_scope.h"
#include "tests/service/provider_fixture.h"

namespace vorn::rest_testing {
namespace {

using namespace std::chrono_literals;

// Expected for different kinds of failure alike: an error status, a dropped connection and an
// answer that can't be decoded. Even the service's own "Unknown price." is replaced by it.
constexpr const char* kSomethingWentWrong = "Something went wrong. Please wait and try again.";

const Json kAccount = {{"id", 7}, {"uuid", kClientUuid}, {"name", "Ann"}};
const Json kPlan = {{"id", 1}, {"key", "month"}, {"price_cents", 499}, {"stripe_price_id", "p_1"}};
// The id is text here and a number in kPlan. Both must decode, so that "2" becomes 2.
const Json kOtherPlan = {{"id", "2"}, {"key", "year"}, {"price_cents", 4999}};

class ApiProviderTest : public ProviderTest {
  protected:
    // The base SetUp comes before the session is stored. With an hour left on the token, the tests
    // run without a refresh.
    void SetUp() override {
        ProviderTest::SetUp();
        storeSession(std::chrono::system_clock::now() + 1h, User{});
    }

    // Built with the fixture, so before SetUp stores the session. The requests still carry the
    // stored token, which means it is looked up when a request is made.
    ApiProvider provider{apiServiceWith(online), online};
};

TEST_F(ApiProviderTest, EveryOperationSendsItsRequestAndGivesTheDecodedAnswer) {
    // The list is wrapped in "data" here, while other tests send a bare array; both forms must be
    // read.
    service.answer("GET", "/api/plans", Answer::json(200, {{"data", {kPlan, kOtherPlan}}}));
    // fetchUsage must return this object whole, with "extra" included. trafficUsage takes just the
    // two numbers out of it.
    const Json stats = {{"traffic_used", 5}, {"limit", 10}, {"extra", {1, 2}}};
    service.answer("GET", "/api/user/stats", Answer::json(200, stats));
    service.answer("GET", "/api/me", Answer::json(200, kAccount));
    const Json checkout = {{"id", "cs_1"}, {"url", "https://pay.example/cs_1"}};
    service.answer("POST", "/api/stripe/checkout", Answer::json(201, checkout));

    runTask(provider.plans().load());
    const std::vector<Plan>& plans = provider.plans().value();
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].key, "month");
    EXPECT_EQ(plans[1].id, 2);
    EXPECT_EQ(runTask(provider.fetchUsage()), stats);
    EXPECT_EQ(provider.trafficUsage(), (TrafficUsage{.used = 5, .limit = 10}));
    EXPECT_EQ(runTask(provider.fetchUser())->name, "Ann");
    EXPECT_EQ(provider.account().value()->uuid, kClientUuid);
    EXPECT_EQ(runTask(provider.createCheckoutSession("p_1")), checkout);

    const auto sent = service.requestsTo("POST", "/api/stripe/checkout");
    ASSERT_EQ(sent.size(), 1u);
    // The caller passes a price id and nothing else. The two return addresses are added by the
    // code under test, on the host the requests go to.
    EXPECT_EQ(sent[0].json(), Json({{"price_id", "p_1"},
                                    {"success_url", service.url("/payment-success")},
                                    {"cancel_url", service.url("/payment-cancel")}}));
    // The account was also read through the holder above. One request in the record shows that
    // this used the value fetchUser had stored.
    EXPECT_EQ(service.requestsTo("GET", "/api/me").size(), 1u);
    for (const auto& request : service.requests()) {
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kAccessToken);
    }
    EXPECT_EQ(provider.errorMessage(), std::nullopt);
    EXPECT_FALSE(provider.isLoading());
    EXPECT_FALSE(log.contains(" failed: "));
}

// One provider goes through all the rows, so each row also shows that the failure before it
// doesn't block the next operation.
TEST_F(ApiProviderTest, AFailureGivesTheEmptyResultAndTheMappersMessage) {
    using Call = std::function<bool(ApiProvider&)>;  // true when the result is the empty one
    struct Row {
        const char* operation;
        const char* method;
        const char* path;
        Answer answer;
        Call call;
    };
    const Row rows[] = {
        {"getPlans", "GET", "/api/plans", Answer::text(503, "<html>down</html>", "text/html"),
         [](ApiProvider& p) {
             // load() gives no result of its own, so the empty list and the message are read from
             // the holder.
             runTask(p.plans().load());
             return p.plans().value().empty() && p.plans().error() == kSomethingWentWrong;
         }},
        {"fetchUsage", "GET", "/api/user/stats", Answer::dropped(),
         [](ApiProvider& p) { return !runTask(p.fetchUsage()); }},
        {"fetchUser", "GET", "/api/me", Answer::json(200, {{"id", "7"}}),
         [](ApiProvider& p) { return !runTask(p.fetchUser()) && p.account().error(); }},
        {"fetchUser", "GET", "/api/me", Answer::json(504, Json::object()),
         [](ApiProvider& p) { return !runTask(p.fetchUser()) && !p.account().value(); }},
        {"createCheckoutSession", "POST", "/api/stripe/checkout",
         Answer::json(422, {{"message", "Unknown price."}}),
         [](ApiProvider& p) { return !runTask(p.createCheckoutSession("p_x")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        // Cleared per row, because two rows share the name fetchUser and the second could
        // otherwise pass on the first one's line.
        log.clear();
        service.answer(row.method, row.path, row.answer);

        EXPECT_TRUE(row.call(provider));
        EXPECT_EQ(provider.errorMessage(), kSomethingWentWrong);
        EXPECT_FALSE(provider.isLoading());
        EXPECT_TRUE(log.contains(std::string("ApiProvider.") + row.operation + " failed: "));
    }

    service.answer("GET", "/api/me", Answer::json(200, kAccount));
    EXPECT_TRUE(runTask(provider.fetchUser()));
    // The plans have not been loaded again since the first row failed, yet the message is gone:
    // errorMessage follows the latest operation and does not collect what the holders still keep.
    EXPECT_EQ(provider.errorMessage(), std::nullopt);
}

TEST_F(ApiProviderTest, OneUnreadablePlanFailsTheWholeList) {
    // A price of 9.5 cents is not a whole number. The plan beside it is readable, so a list of one
    // would mean that the bad entry had been skipped silently.
    const Json badPlan = {{"id", 3}, {"price_cents", 9.5}};
    service.answer("GET", "/api/plans", Answer::json(200, Json::array({kPlan, badPlan})));

    runTask(provider.plans().load());
    EXPECT_TRUE(provider.plans().value().empty());
    EXPECT_EQ(provider.plans().error(), kSomethingWentWrong);
    std::vector<std::string> planLines;
    for (const auto& line : log.lines()) {
        if (line.rfind("ApiProvider.getPlans", 0) == 0) {
            // Cuts each line after its first ": ", which drops the changing error text.
            // "ApiProvider.getPlans: failed to parse one plan: ..." becomes "ApiProvider.getPlans:
            // ".
            planLines.push_back(line.substr(0, line.find(": ") + 2));
        }
    }
    // Exactly two lines, in this order: first the plan that could not be read, then the failure of
    // the whole load.
    EXPECT_EQ(planLines, (std::vector<std::string>{"ApiProvider.getPlans: ",
                                                   "ApiProvider.getPlans failed: "}));
    EXPECT_TRUE(log.contains("ApiProvider.getPlans: failed to parse one plan: "));
}

TEST_F(ApiProviderTest, ASecondCallerJoinsTheLoadInFlightAndBothGetTheAnswer) {
    // The delay keeps both requests open while the second callers arrive. Without it the first
    // load might be finished by then, and there would be nothing to join.
    service.answer("GET", "/api/plans", Answer::json(200, Json::array({kPlan})).withDelay(300ms));
    service.answer("GET", "/api/me", Answer::json(200, kAccount).withDelay(300ms));
    auto accountPage = startNow(provider.plans().load());
    auto subscriptionScreen = startNow(provider.plans().load());
    auto firstAccount = startNow(provider.fetchUser());
    auto secondAccount = startNow(provider.fetchUser());
    ASSERT_TRUE(provider.plans().isLoading());
    ASSERT_TRUE(provider.account().isLoading());

    ASSERT_TRUE(runLoopUntil([&] {
        return *accountPage && *subscriptionScreen && firstAccount->has_value() &&
               secondAccount->has_value();
    }));
    EXPECT_EQ(service.requestsTo("GET", "/api/plans").size(), 1u);
    EXPECT_EQ(service.requestsTo("GET", "/api/me").size(), 1u);
    ASSERT_EQ(provider.plans().value().size(), 1u);
    EXPECT_EQ(provider.plans().value()[0].key, "month");
    // There are two optionals here: the outer one says that the task has finished, the inner one
    // that it brought an account.
    EXPECT_EQ((*firstAccount)->value().name, "Ann");
    EXPECT_EQ((*secondAccount)->value().name, "Ann");
    EXPECT_FALSE(provider.isLoading());

    // A load after the answer is a request of its own.
    runTask(provider.plans().load());
    EXPECT_EQ(service.requestsTo("GET", "/api/plans").size(), 2u);
}

TEST_F(ApiProviderTest, AFailedLoadHoldsItsMessageUntilTheNextLoadSucceeds) {
    service.answer("GET", "/api/plans", Answer::json(200, Json::array({kPlan})));
    // Loads a plan first, so that the empty list after the failure shows the old plans being
    // dropped and not merely a list that was never filled.
    runTask(provider.plans().load());
    service.answer("GET", "/api/plans", Answer::text(503, "down"));
    service.answer("GET", "/api/me", Answer::json(200, kAccount));

    runTask(provider.plans().load());
    EXPECT_TRUE(provider.plans().value().empty()) << "a failed list is no list";
    EXPECT_EQ(provider.plans().error(), kSomethingWentWrong);
    // Another holder's success leaves the failure held where it happened.
    EXPECT_TRUE(runTask(provider.fetchUser()));
    EXPECT_EQ(provider.plans().error(), kSomethingWentWrong);
    EXPECT_EQ(provider.account().error(), std::nullopt);

    service.answer("GET", "/api/plans", Answer::json(200, Json::array({kPlan, kOtherPlan})));
    runTask(provider.plans().load());
    EXPECT_EQ(provider.plans().error(), std::nullopt);
    EXPECT_EQ(provider.plans().value().size(), 2u);
}

TEST_F(ApiProviderTest, ALoadOutlivesTheScreenThatAskedForIt) {
    service.answer("GET", "/api/plans",
                   Answer::text(503, "<html>down</html>", "text/html").withDelay(300ms));
    std::vector<bool> loadingSeen;
    // Notes the loading state at each notification. The expected {true, false} means one notice at
    // the start and one at the end, with none added when the screen goes away.
    auto listening = provider.addListener([&] { loadingSeen.push_back(provider.isLoading()); });
    auto screen = std::make_unique<core::TaskScope>();
    screen->spawn(provider.plans().load());
    // Waits until the request has reached the service, so the scope is destroyed in the middle of
    // the load and not before it began.
    ASSERT_TRUE(runLoopUntil([&] { return !service.requestsTo("GET", "/api/plans").empty(); }));
    ASSERT_TRUE(provider.isLoading());
    // Ends the scope and the task waiting in it. The load must go on without them; if it were
    // cancelled too, no failure would be logged and no message set.
    screen.reset();

    ASSERT_TRUE(runLoopUntil([&] { return !provider.isLoading(); }));
    EXPECT_EQ(loadingSeen, (std::vector<bool>{true, false}));
    EXPECT_EQ(provider.errorMessage(), kSomethingWentWrong);
    EXPECT_TRUE(log.contains("ApiProvider.getPlans failed: "));

    // Not refused as busy: the next request reaches the service.
    service.answer("GET", "/api/me", Answer::json(200, kAccount));
    const std::optional<User> account = runTask(provider.fetchUser());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "Ann");
    EXPECT_EQ(provider.errorMessage(), std::nullopt);
}

TEST_F(ApiProviderTest, OnlyAFailingFailureReportLeavesAsAnError) {
    service.answer("GET", "/api/me", Answer::json(500, Json::object()));
    // This sink throws on the provider's own lines, so the 500 is caught as usual and it is the
    // report about it that fails. That second error reaches the caller.
    AppLogger::setSink([](const std::string& line) {
        if (line.rfind("ApiProvider.", 0) == 0) {
            throw std::runtime_error("log sink is full");
        }
    });
    EXPECT_THROW(runTask(provider.fetchUser()), std::runtime_error);
    // The loading state must be reset on this path too, or the provider would look busy for good.
    EXPECT_FALSE(provider.isLoading());
}

}  // namespace
}  // namespace vorn::rest_testing
