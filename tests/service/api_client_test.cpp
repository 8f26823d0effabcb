// Tests ApiClient over real HTTP and TLS against the in-process test service: every failure is
// produced for real (a closed port, a certificate nobody vouches for, a slow answer) while a
// fake internet check decides between "no internet" and "server unavailable"; the log lines are
// read from the app log's capture. The 15-second limits of the REST and auth calls run on a
// manual clock against a service that never answers.
#include "app/services/api_client.h"

#include <gtest/gtest.h>

#include "app/core/clock.h"
#include "app/core/settings.h"
#include "app/core/task_scope.h"
#include "app/core/testing/manual_clock.h"
#include "app/core/testing/run_task.h"
#include "app/exceptions/api_exception.h"
#include "app/platform/secure_store.h"
#include "app/platform/soup_http_client.h"
#include "app/services/auth_service.h"
#include "app/utils/testing/log_capture.h"
#include "tests/service/api_failure.h"
#include "tests/support/ended.h"
#include "tests/support/fake_network.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/test_service.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using core::testing::runTask;
using rest_testing::apiFailure;
using test_service::Answer;
using test_service::TestService;

// ApiClient hands back a response for whatever HTTP status arrives and throws an ApiException when
// no usable response could be had. The tests provoke one cause at a time, take the exception with
// apiFailure, and compare its type, user message and status. The fake internet check matters only
// for failed connections, and some tests set it against the expected result to prove that. The
// last part starts calls as tasks and moves a manual clock up to the limit, waiting for each
// request to arrive before time advances.
constexpr const char* kWrong = "Something went wrong. Please wait and try again.";

// The service is destroyed on return, after the URL text has been built, so the address names a
// port that was really in use but no longer has a listener.
std::string closedPortUrl() {
    TestService gone;
    return gone.url("/api/me");
}

// Tests that do not wait for a time-out keep the product's own limit; one passes a short limit to
// stay quick.
ApiClient clientFor(bool online, std::chrono::milliseconds limit = ApiClient::kTimeLimit) {
    return ApiClient(std::make_shared<platform::SoupHttpClient>(),
                     test_support::networkWithInternet(online), limit);
}

TEST(ApiClient, ReturnsErrorStatusesAsResponsesAndLogsWithoutTheQuery) {
    // The capture has to exist before the calls whose log lines it is to hold.
    testing::LogCapture log;
    TestService service;
    service.answer("GET", "/api/user/stats", Answer::text(500, "<h1>oops</h1>", "text/html"));
    service.answer("POST", "/api/device/usage", Answer::json(201, {{"ok", true}}));
    ApiClient client = clientFor(true);

    platform::HttpResponse got = runTask(client.get(
        service.url("/api/user/stats?session=opaque-77&x=1"), {{"Accept", "application/json"}}));
    platform::HttpResponse posted =
        runTask(client.post(service.url("/api/device/usage"), R"({"device_uid":"ü"})",
                            {{"Content-Type", "application/json"}}));

    // A 500 is not an exception at this level: status and body reach the caller unchanged.
    EXPECT_EQ(got.statusCode, 500);
    EXPECT_EQ(got.body, "<h1>oops</h1>");
    EXPECT_EQ(posted.statusCode, 201);
    // The service received the whole query, while the log line checked below ends at the path.
    // Session values in a URL therefore stay out of the log.
    EXPECT_EQ(service.requests().at(0).query, "session=opaque-77&x=1");
    EXPECT_EQ(service.requests().at(1).body, R"({"device_uid":"ü"})");
    EXPECT_EQ(service.requests().at(1).header("Content-Type"), "application/json");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "GET " + service.url("/api/user/stats") + " status=500");
    EXPECT_EQ(log.lines()[1], "POST " + service.url("/api/device/usage") + " status=201");
}

TEST(ApiClient, ALateAnswerIsATimeoutWithoutStatus) {
    testing::LogCapture log;
    TestService service;
    // The answer comes after 1500 ms and the client waits only 100 ms, so the time-out clearly
    // wins.
    service.answer("GET", "/api/vpn/servers",
                   Answer::json(200, nlohmann::ordered_json::array()).withDelay(1500ms));
    ApiClient client = clientFor(true, 100ms);

    ApiException error = apiFailure(client.get(service.url("/api/vpn/servers?page=2"), {}));

    EXPECT_EQ(error.type(), ApiErrorType::timeout);
    EXPECT_EQ(error.message(), "The server is taking too long to respond. Please try again.");
    EXPECT_EQ(error.statusCode(), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test; the rest of the line is left open.
    EXPECT_EQ(log.lines()[0].rfind("GET " + service.url("/api/vpn/servers") + " failed: ", 0), 0u)
        << log.lines()[0];
    // Running the loop for 1600 ms goes past the answer's 1500 ms delay, which gives a late reply
    // the chance to cause a second log line.
    test_service::runLoopFor(1600ms);
    EXPECT_EQ(log.lines().size(), 1u) << "the late answer is ignored";
}

TEST(ApiClient, ARefusedConnectionIsTheServersFaultOnlyWhileTheInternetWorks) {
    const std::string url = closedPortUrl();

    // The temporary client lives until the end of the full expression, so it is still there while
    // apiFailure runs its task.
    ApiException online = apiFailure(clientFor(true).get(url, {}));
    EXPECT_EQ(online.type(), ApiErrorType::serverUnavailable);
    EXPECT_EQ(online.message(), kWrong);
    EXPECT_EQ(online.statusCode(), std::nullopt);

    // The same closed port gives another type and message once the internet check says no; the
    // HTTP method makes no difference.
    ApiException offline = apiFailure(clientFor(false).post(url, "{}", {}));
    EXPECT_EQ(offline.type(), ApiErrorType::noInternet);
    EXPECT_EQ(offline.message(), "There is no internet connection.");
}

TEST(ApiClient, ADroppedConnectionCountsAsAConnectionFailure) {
    TestService service;
    service.answer("GET", "/api/me", Answer::dropped());
    // The connection was accepted and then cut, yet with the internet check saying no it is
    // classified like a refused one.
    ApiException error = apiFailure(clientFor(false).get(service.url("/api/me"), {}));
    EXPECT_EQ(error.type(), ApiErrorType::noInternet);
}

TEST(ApiClient, AFailedHandshakeIsASecureConnectionError) {
    TestService trusted(TestService::Tls::trusted);
    TestService untrusted(TestService::Tls::untrusted);
    trusted.answer("GET", "/api/me", Answer::json(200, {{"id", 1}}));
    // This client accepts only the first service's authority, so the two servers differ for it
    // just in their certificates.
    ApiClient client(platform::SoupHttpClient::trustingOnlyForTests(trusted.caFile()),
                     test_support::networkWithInternet(true));

    // The success comes first to show that the client and its authority file work, so the next
    // failure is down to the other certificate.
    EXPECT_EQ(runTask(client.get(trusted.url("/api/me"), {})).statusCode, 200);
    ApiException error = apiFailure(client.get(untrusted.url("/api/me"), {}));
    // The type is the same as for a refused connection, but the message is its own, so both need
    // checking.
    EXPECT_EQ(error.type(), ApiErrorType::serverUnavailable);
    EXPECT_EQ(error.message(), "A secure connection could not be established. Please try again.");
}

TEST(ApiClient, AnAnswerTooLongToHoldIsMalformedWhateverTheInternetCheckSays) {
    testing::LogCapture log;
    TestService service;
    // One byte over the bound: 8388608 is 8 × 1024 × 1024, so the body has 8388609 bytes.
    service.answer("GET", "/api/vpn/servers",
                   Answer::text(200, std::string(platform::kMaxResponseBody + 1, ' ')));

    // The internet check says no here, yet the result must not be "no internet", because the
    // server did answer.
    ApiException error = apiFailure(clientFor(false).get(service.url("/api/vpn/servers"), {}));

    EXPECT_EQ(error.type(), ApiErrorType::malformedResponse);
    EXPECT_EQ(error.message(), "The server returned an invalid response.");
    // The status line had arrived before the body was given up, so the exception keeps 200, unlike
    // a time-out, which has no status.
    EXPECT_EQ(error.statusCode(), 200);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("GET " + service.url("/api/vpn/servers") +
                                       " failed: The response body is larger than 8388608 bytes",
                                   0),
              0u)
        << log.lines()[0];
}

TEST(ApiClient, AnythingElseIsAnUnknownFailure) {
    testing::LogCapture log;
    // The address is not an HTTP one, so no connection is tried and neither the network nor the
    // server is to blame.
    ApiException error = apiFailure(clientFor(true).get("mailto:someone?subject=x", {}));
    EXPECT_EQ(error.type(), ApiErrorType::unknown);
    EXPECT_EQ(error.message(), kWrong);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].find("subject"), std::string::npos) << log.lines()[0];
}

// Starts `call` against a service that never answers, and checks on the manual clock that it is
// still waiting after 14.9 s and gives up with the time-out error at 15 s.
template <class T>
void expectFifteenSecondLimit(core::Task<T> call, const TestService& service,
                              core::testing::ManualClock& clock, const testing::LogCapture& log,
                              const std::string& logLabel) {
    SCOPED_TRACE(logLabel);
    // Declared before the scope, so it is destroyed after it: the spawned task holds a pointer to
    // this object.
    channel_test::Ended<T> ended;
    core::TaskScope scope;
    scope.spawn(channel_test::keep(std::move(call), &ended));
    // The request must have reached the service before the clock moves, so that the call is really
    // waiting for an answer. The count of one requires a cleared record from the caller.
    ASSERT_TRUE(test_service::runLoopUntil([&] { return service.requests().size() == 1; }));

    clock.advance(14900ms);
    EXPECT_FALSE(ended.done) << "gave up before 15 s";
    // 14900 ms and 100 ms add up to the limit of 15000 ms. The loop then has to run so that the
    // task can resume and finish.
    clock.advance(100ms);
    ASSERT_TRUE(test_service::runLoopUntil([&] { return ended.done; }));

    std::optional<ApiException> error = channel_test::failureAs<ApiException>(ended);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->type(), ApiErrorType::timeout);
    EXPECT_EQ(error->message(), "The server is taking too long to respond. Please try again.");
    EXPECT_EQ(error->statusCode(), std::nullopt);
    EXPECT_TRUE(log.contains(logLabel + " failed: Timed out after 15000 ms\n")) << "logged";
}

// The product's own limits, not shortened copies: only the manual clock decides when the calls
// give up.
TEST(RestTimeLimits, TheRestAndAuthCallsGiveUpAfterFifteenSeconds) {
    core::testing::ManualClock clock;
    // Installed before the clients are used, and destroyed before the clock it refers to.
    core::ScopedClock useClock(clock);
    testing::LogCapture log;
    TestService service;
    // An hour is far beyond the 15 seconds that each of the two calls waits.
    const Answer never = Answer::json(200, Json::object()).withDelay(std::chrono::hours(1));
    service.answer("GET", "/api/user/stats", never);
    service.answer("POST", "/api/login", never);
    auto online = test_support::networkWithInternet(true);
    auto http = std::make_shared<platform::SoupHttpClient>();

    const ApiClient api(http, online);
    expectFifteenSecondLimit(api.get(service.url("/api/user/stats"), {}), service, clock, log,
                             "GET " + service.url("/api/user/stats"));

    // Without this the first call's request would still be counted, and the helper would not see
    // exactly one for the login.
    service.clearRequests();
    core::Settings settings = core::defaultSettings();
    // signin takes no address, so the base URL from the app settings leads it to the test service.
    settings.apiBaseUrl = service.baseUrl();
    core::setAppSettings(settings);
    const AuthService auth(std::make_shared<platform::ChannelSecureStore>(), online, http);
    expectFifteenSecondLimit(auth.signin("device", "a@example.org", "pw"), service, clock, log,
                             "AuthService POST /api/login");
    // The settings are shared by the process. A fatal check inside the helper returns only from
    // the helper, so this restoring line is still reached.
    core::setAppSettings(core::defaultSettings());
}

}  // namespace
}  // namespace vorn
