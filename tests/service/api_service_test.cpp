// Tests ApiService against the in-process test service over real HTTP, with the session and the
// selected server in a real gnome-keyring (tests/tools/with-secret-service). What went on the
// wire (method, path, headers, body text with its key order) is read from the service's record;
// answers of every shape come from the service's programmed replies.
#include "app/services/api_service.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/core/gobject_ptr.h"
#include "app/core/task_scope.h"
#include "tests/service/rest_fixture.h"
#include "tests/support/main_loop_wait.h"

namespace vorn::rest_testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// Runs ApiService calls over real HTTP and compares three sides of a call: the request the service
// recorded, the value or ApiException the caller gets, and the entries left in the keyring. The
// fixture stores a session before a test body starts, and the AuthService and the ApiService share
// one store, so the effect of a 401 on an API call can be read back from the stored session. A
// typical test programs the answers, runs the call to its end on the main loop, then reads the
// record. Record and answers live in one service object, so table-driven tests clear or replace
// what the previous row left.
class ApiServiceTest : public RestTest {
  protected:
    // The session is written after the base set-up and has an hour to live, so a call goes out
    // with the stored token and no refresh, unless a test answers 401 or stores another expiry.
    void SetUp() override {
        RestTest::SetUp();
        runTask(auth->setTokens(kAccessToken, system_clock::now() + 1h, kRefreshToken));
        // A default user is enough here: the tests look at whether the entry exists, not at its
        // content.
        runTask(auth->setUser(User{}));
    }

    // Only the access token is compared by value. The expiry is checked for presence alone because
    // a test may have replaced it, as the one with a token that ran out a minute ago does.
    bool sessionKept() {
        return stored("access_token") == kAccessToken && stored("refresh_token") &&
               stored("expires_at") && stored("user");
    }
    static Json parseJsonText(const std::string& text) { return Json::parse(text); }

    // Must stay above `api`: members are initialised in the order of declaration, and the
    // initialiser of `api` copies this pointer.
    std::shared_ptr<const AuthService> auth = std::make_shared<const AuthService>(
        store, online, std::make_shared<platform::SoupHttpClient>());
    // Has an HTTP client of its own but shares the AuthService and the store, so a session changed
    // through `auth` is the one the next call uses.
    ApiService api{
        std::make_shared<ApiClient>(std::make_shared<platform::SoupHttpClient>(), online), auth,
        store};
};

using Call = std::function<core::Task<void>(const ApiService&)>;

// Gives endpoints with different results (a list, an object) the one type Call, so that a single
// table can hold them. An exception from the endpoint still passes through the co_await to the
// caller.
template <class F>
Call ignoringResult(F call) {
    // A lambda coroutine does not copy its captures into its frame: `call` stays in the closure
    // and `api` is a reference. Both the Call and the ApiService must therefore outlive the task.
    // The loops meet this by finishing the task before they leave the row.
    return [call](const ApiService& api) -> core::Task<void> { co_await call(api); };
}

// Bodies are compared as text, not as parsed JSON, so a changed key order or an extra null field
// fails the test. For the GET rows the expected body is the empty text.
TEST_F(ApiServiceTest, EveryEndpointSendsItsMethodPathHeadersAndBody) {
    struct Row {
        Call call;
        const char* method;
        const char* path;
        const char* body;
    };
    const Row rows[] = {
        {ignoringResult([](const ApiService& a) { return a.fetchServers(); }), "GET",
         "/api/vpn/servers", ""},
        {ignoringResult([](const ApiService& a) { return a.fetchUser(); }), "GET", "/api/me", ""},
        {ignoringResult([](const ApiService& a) { return a.fetchTrafficStats(); }), "GET",
         "/api/user/stats", ""},
        {ignoringResult([](const ApiService& a) { return a.fetchUserUsageTotal(); }), "GET",
         "/api/user/usage-total", ""},
        {ignoringResult([](const ApiService& a) { return a.fetchSubscriptionHistory(); }), "GET",
         "/api/account/subscription-history", ""},
        {ignoringResult([](const ApiService& a) { return a.fetchPlans(); }), "GET", "/api/plans",
         ""},
        {ignoringResult([](const ApiService& a) {
             // The arguments are price, cancel URL, success URL, while the body puts success_url
             // before cancel_url. The blanks tell the fields apart: both URLs are trimmed, but "
             // price_1 " goes out as it was given.
             return a.createCheckoutSession(" price_1 ", " https://x.example/cancel ",
                                            " https://x.example/ok ");
         }),
         "POST", "/api/stripe/checkout",
         R"({"price_id":" price_1 ","success_url":"https://x.example/ok","cancel_url":"https://x.example/cancel"})"},
        {ignoringResult([](const ApiService& a) {
             // A success URL of two blanks is empty once trimmed, and its key is then left out of
             // the body instead of being sent as an empty text.
             return a.createCheckoutSession("price_1", "https://x.example/cancel", "  ");
         }),
         "POST", "/api/stripe/checkout",
         R"({"price_id":"price_1","cancel_url":"https://x.example/cancel"})"},
        {ignoringResult([](const ApiService& a) { return a.fetchAccessStatus("dev-1", 7); }),
         "POST", "/api/device/access-status", R"({"device_uid":"dev-1","server_id":7})"},
        {ignoringResult(
             [](const ApiService& a) { return a.registerDevice("dev-1", "linux_machine_id"); }),
         "POST", "/api/device/register",
         R"({"device_uid":"dev-1","platform":"linux","device_uid_source":"linux_machine_id"})"},
        {ignoringResult([](const ApiService& a) { return a.fetchDeviceUsage("dev-1"); }), "POST",
         "/api/device/usage", R"({"device_uid":"dev-1"})"},
    };
    // The default suits the endpoints that return lists. Those that expect an object would raise
    // malformedResponse on an array, so the loop below gives them an empty object.
    service.setDefaultAnswer(Answer::json(200, Json::array()));
    for (const char* objectPath :
         {"/api/me", "/api/user/stats", "/api/user/usage-total", "/api/stripe/checkout",
          "/api/device/access-status", "/api/device/register", "/api/device/usage"}) {
        // Both methods are programmed for a path so that the list above need not repeat which one
        // the endpoint uses; the method itself is checked against the record.
        service.answer("GET", objectPath, Answer::json(200, Json::object()));
        service.answer("POST", objectPath, Answer::json(200, Json::object()));
    }
    for (const Row& row : rows) {
        // Without this, requests()[0] below would still be the first row's request.
        service.clearRequests();
        runTask(row.call(api));
        // An assertion, not an expectation, since the next line indexes the record. The count of
        // one also shows that no refresh went out alongside the call.
        ASSERT_EQ(service.requests().size(), 1u) << row.path;
        const auto& sent = service.requests()[0];
        EXPECT_EQ(sent.method, row.method) << row.path;
        EXPECT_EQ(sent.path, row.path);
        // Parameters such as the device id and the server id travel in the body, so the query must
        // stay empty.
        EXPECT_EQ(sent.query, "") << row.path;
        EXPECT_EQ(sent.body, row.body) << row.path;
        // Expected on the GET rows as well, although they carry no body.
        EXPECT_EQ(sent.header("Content-Type"), "application/json") << row.path;
        EXPECT_EQ(sent.header("Accept"), "application/json") << row.path;
        EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kAccessToken);
        EXPECT_EQ(sent.header("X-Authorization"), std::string("Bearer ") + kAccessToken);
    }
}

// Pins which wrappers an endpoint accepts. Servers may come bare or under "servers" but not under
// "data"; plans come bare, under "plans" or under "data", with "plans" winning when both are
// there; history is read from "data" and not from "plans". A wrong container and a wrong element
// inside a good list raise different messages.
TEST_F(ApiServiceTest, ListsAreUnwrappedFromTheShapesEachEndpointAccepts) {
    using ListCall = std::function<core::Task<std::vector<Json>>(const ApiService&)>;
    // These lambdas hand on the endpoint's own task, so the loop gets the list and can compare its
    // ids. Calls wrapped by ignoringResult would lose it.
    const ListCall servers = [](const ApiService& a) { return a.fetchServers(); };
    const ListCall plans = [](const ApiService& a) { return a.fetchPlans(); };
    const ListCall history = [](const ApiService& a) { return a.fetchSubscriptionHistory(); };
    struct Row {
        const char* name;
        ListCall call;
        const char* path;
        const char* answer;
        // The ids of the list, or the message of the malformedResponse it raises.
        std::vector<int> ids;
        // Null marks a row that must succeed. When it is set, `ids` is left empty and is not
        // compared.
        const char* failure;
    };
    const Json a = {{"id", 1}};
    const Row rows[] = {
        {"servers: array", servers, "/api/vpn/servers", R"([{"id":1},{"id":2}])", {1, 2}, nullptr},
        {"servers: under servers",
         servers,
         "/api/vpn/servers",
         R"({"servers":[{"id":2}]})",
         {2},
         nullptr},
        {"servers: under data",
         servers,
         "/api/vpn/servers",
         R"({"data":[{"id":2}]})",
         {},
         "The server returned invalid VPN server data."},
        {"servers: second element a text",
         servers,
         "/api/vpn/servers",
         R"([{"id":1},"x"])",
         {},
         "The server list has an invalid format."},
        {"plans: array", plans, "/api/plans", R"([{"id":3}])", {3}, nullptr},
        {"plans: under plans",
         plans,
         "/api/plans",
         R"({"plans":[{"id":4}],"data":[{"id":5}]})",
         {4},
         nullptr},
        {"plans: under data",
         plans,
         "/api/plans",
         R"({"data":[{"id":5},{"id":6}]})",
         {5, 6},
         nullptr},
        {"plans: under another key",
         plans,
         "/api/plans",
         R"({"items":[{"id":5}]})",
         {},
         "The server returned invalid plan data."},
        {"plans: plans not a list",
         plans,
         "/api/plans",
         R"({"plans":{"id":5}})",
         {},
         "The server returned invalid plan data."},
        {"plans: a number in the list",
         plans,
         "/api/plans",
         R"([{"id":5},7])",
         {},
         "The plans response has an invalid format."},
        {"history: under data",
         history,
         "/api/account/subscription-history",
         R"({"data":[{"id":8}]})",
         {8},
         nullptr},
        {"history: under plans",
         history,
         "/api/account/subscription-history",
         R"({"plans":[{"id":8}]})",
         {},
         "The server returned invalid subscription history data."},
        {"history: a list in the list",
         history,
         "/api/account/subscription-history",
         R"([[{"id":8}]])",
         {},
         "The subscription history has an invalid format."},
        {"history: a text",
         history,
         "/api/account/subscription-history",
         R"("none")",
         {},
         "The server returned invalid subscription history data."},
    };
    for (const Row& row : rows) {
        // Sent as raw text so that the shape reaches the parser as written in the row. The answer
        // replaces that of the previous row for the same path.
        service.answer("GET", row.path, Answer::text(200, row.answer, "application/json"));
        if (row.failure == nullptr) {
            std::vector<Json> list = runTask(row.call(api));
            std::vector<int> ids;
            for (const Json& item : list) {
                // A missing "id" cannot be looked up in a const Json, so a row that expects
                // success needs one in each element.
                ids.push_back(item["id"].get<int>());
            }
            EXPECT_EQ(ids, row.ids) << row.name;
        } else {
            // The status stays 200 in the error: the type tells that the body was at fault, the
            // status what the service answered.
            ApiException error = apiFailure(row.call(api));
            EXPECT_EQ(error.type(), ApiErrorType::malformedResponse) << row.name;
            EXPECT_EQ(error.message(), row.failure) << row.name;
            EXPECT_EQ(error.statusCode(), 200) << row.name;
        }
    }
    // The log is not cleared between rows, so this holds once one of the rows with a bad element
    // has written the line.
    EXPECT_TRUE(log.contains("ApiService: invalid list item status=200: "));
}

// Covers how a status and a body together choose the error type and the text. The text is either
// the service's own message, a sentence belonging to the endpoint, or one of the general sentences
// below.
TEST_F(ApiServiceTest, StatusAndBodyFailuresGiveTheirErrors) {
    const Call servers = ignoringResult([](const ApiService& a) { return a.fetchServers(); });
    const Call plans = ignoringResult([](const ApiService& a) { return a.fetchPlans(); });
    const Call user = ignoringResult([](const ApiService& a) { return a.fetchUser(); });
    const Call stats = ignoringResult([](const ApiService& a) { return a.fetchTrafficStats(); });
    const Call total = ignoringResult([](const ApiService& a) { return a.fetchUserUsageTotal(); });
    const Call access =
        ignoringResult([](const ApiService& a) { return a.fetchAccessStatus("d", 1); });
    const Call usage = ignoringResult([](const ApiService& a) { return a.fetchDeviceUsage("d"); });
    const Call checkout =
        ignoringResult([](const ApiService& a) { return a.createCheckoutSession("p", "", ""); });
    // The expected status is not a column of its own: it is taken from `answer`, since the error
    // must carry the status the service sent.
    struct Row {
        const char* name;
        Call call;
        const char* method;
        const char* path;
        Answer answer;
        ApiErrorType type;
        const char* message;
    };
    // The general sentence for serverUnavailable. It also stands for success codes that an
    // endpoint does not accept, such as 201 on the plans list.
    const char* wrong = "Something went wrong. Please wait and try again.";
    // Expected for 408 and for 504, on an object endpoint and on a list endpoint alike.
    const char* slow = "The server is taking too long to respond. Please try again.";
    // The service's message is trimmed (" Bad. " gives "Bad."), and a text under "errors" serves
    // as well. Without a usable text, as with an HTML page, an empty body or JSON nested 200,000
    // levels deep, the endpoint's own sentence is used. For 429 the text "x" is ignored in favour
    // of a fixed sentence. The 201 and 207 rows carry well-formed bodies, so the status alone
    // makes them fail.
    const Row rows[] = {
        {"list 503 with an HTML page", servers, "GET", "/api/vpn/servers",
         Answer::text(503, "<html>maintenance</html>", "text/html"),
         ApiErrorType::serverUnavailable, wrong},
        {"list 201 is no success", plans, "GET", "/api/plans", Answer::json(201, Json::array()),
         ApiErrorType::serverUnavailable, wrong},
        {"422 with a message", user, "GET", "/api/me", Answer::json(422, {{"message", " Bad. "}}),
         ApiErrorType::validation, "Bad."},
        {"404 with an HTML page", user, "GET", "/api/me", Answer::text(404, "<h1>404</h1>"),
         ApiErrorType::validation, "Failed to load the user account."},
        {"409 with field errors", access, "POST", "/api/device/access-status",
         Answer::json(409, {{"errors", {{"server_id", {"Full."}}}}}), ApiErrorType::validation,
         "Full."},
        {"400 empty", usage, "POST", "/api/device/usage", Answer::empty(400),
         ApiErrorType::validation, "Failed to load device usage."},
        {"403 without text", access, "POST", "/api/device/access-status",
         Answer::json(403, Json::object()), ApiErrorType::unauthorized,
         "You are not allowed to perform this action."},
        {"403 with text", stats, "GET", "/api/user/stats",
         Answer::json(403, {{"message", "Admins only"}}), ApiErrorType::unauthorized,
         "Admins only"},
        {"408", stats, "GET", "/api/user/stats", Answer::empty(408), ApiErrorType::timeout, slow},
        {"504 on a list", plans, "GET", "/api/plans", Answer::empty(504), ApiErrorType::timeout,
         slow},
        {"429", checkout, "POST", "/api/stripe/checkout", Answer::json(429, {{"message", "x"}}),
         ApiErrorType::validation, "Too many requests. Please wait and try again."},
        {"200 with an empty body", access, "POST", "/api/device/access-status", Answer::empty(200),
         ApiErrorType::malformedResponse, "The server returned an empty response."},
        {"200 with blanks only", total, "GET", "/api/user/usage-total", Answer::text(200, " \n "),
         ApiErrorType::malformedResponse, "The server returned an empty response."},
        {"200 not JSON", total, "GET", "/api/user/usage-total", Answer::text(200, "{oops"),
         ApiErrorType::malformedResponse, "The server returned invalid data."},
        {"200 a list for an object", user, "GET", "/api/me", Answer::json(200, Json::array()),
         ApiErrorType::malformedResponse, "The server returned invalid data."},
        {"422 nested too deep", user, "GET", "/api/me",
         Answer::text(
             422, R"({"message":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
             "application/json"),
         ApiErrorType::validation, "Failed to load the user account."},
        {"207 is success only for registration", usage, "POST", "/api/device/usage",
         Answer::json(207, Json::object()), ApiErrorType::serverUnavailable, wrong},
    };
    for (const Row& row : rows) {
        // Several rows share /api/me, so the answer must be replaced before the call and not
        // programmed for the whole table at once.
        service.answer(row.method, row.path, row.answer);
        ApiException error = apiFailure(row.call(api));
        EXPECT_EQ(error.type(), row.type) << row.name;
        EXPECT_EQ(error.message(), row.message) << row.name;
        // The cast avoids a comparison of signed with unsigned, as the service's status is not an
        // int.
        EXPECT_EQ(error.statusCode(), static_cast<int>(row.answer.status)) << row.name;
    }
    EXPECT_TRUE(log.contains("ApiService: invalid JSON response status=200: "));
    // The two 403 rows give the same error type as a refused session, unauthorized, yet must not
    // clear it. Checking once after the loop is enough, because a session cleared by an earlier
    // row would still be missing here.
    EXPECT_TRUE(sessionKept()) << "no answer but 401 touches the session";
}

// Two refusals are needed to end a session: the one to the call starts a refresh, and the one to
// the refresh removes the tokens and the user.
TEST_F(ApiServiceTest, A401WithARefusedRefreshEndsTheSessionButKeepsTheSelectedServer) {
    VpnServer server;
    server.id = 9;
    server.name = "Frankfurt";
    // Stored under a key of its own, "server", so that clearing the session can be seen to leave
    // it in place.
    runTask(api.setServer(server));
    service.answer("GET", "/api/user/stats", Answer::json(401, {{"message", "Token revoked"}}));
    service.answer("POST", "/api/refresh", Answer::json(401, {{"message", "Token revoked"}}));

    ApiException error = apiFailure(api.fetchTrafficStats());
    // The call is repeated only with a newer token, and the refused refresh brought none.
    EXPECT_EQ(service.requestsTo("GET", "/api/user/stats").size(), 1u) << "no second try";

    EXPECT_EQ(error.type(), ApiErrorType::unauthorized);
    // The caller reads a fixed sentence here, not the "Token revoked" that the service sent.
    EXPECT_EQ(error.message(), "Your session has expired. Please sign in again.");
    EXPECT_EQ(error.statusCode(), 401);
    for (const char* key : {"access_token", "refresh_token", "expires_at", "user"}) {
        EXPECT_EQ(stored(key), std::nullopt) << key;
    }
    // Asserted first because the next line dereferences the result of a second read.
    ASSERT_TRUE(runTask(api.getServer()));
    EXPECT_EQ(runTask(api.getServer())->name, "Frankfurt");

    // Drops the refused call and its refresh, so that index 0 below is the request made after the
    // session ended.
    service.clearRequests();
    service.answer("GET", "/api/user/stats", Answer::json(200, {{"traffic_used", 1}}));
    runTask(api.fetchTrafficStats());
    EXPECT_EQ(service.requests().at(0).header("Authorization"), std::nullopt)
        << "the next call goes out without a bearer token";
}

// Runs `call` and records how it ended: `failed` with an ApiException, `ended` either way.
core::Task<void> noteEnd(core::Task<Json> call, bool* failed, bool* ended) {
    // Only ApiException counts as a failure of the call. Another exception would leave `ended`
    // false, so a test waiting for it does not mistake it for a normal end.
    try {
        // The task is a by-value parameter and thus lives in this coroutine's frame. The two flags
        // are plain pointers and must outlive the coroutine.
        co_await std::move(call);
    } catch (const ApiException&) {
        *failed = true;
    }
    *ended = true;
}

// A token the service has let expire while the local clock still counts it valid: the 401 is
// answered with the shared refresh, and the call goes again, body and all, with the new token.
TEST_F(ApiServiceTest, A401IsAnsweredWithTheRefreshAndTheCallGoesAgain) {
    using Fetch = std::function<core::Task<Json>(const ApiService&)>;
    struct Row {
        Fetch call;
        const char* method;
        const char* path;
    };
    // The GET has no body; the POST shows that a body is sent a second time unchanged.
    const Row rows[] = {
        {[](const ApiService& a) { return a.fetchTrafficStats(); }, "GET", "/api/user/stats"},
        {[](const ApiService& a) { return a.fetchAccessStatus("dev-1", 7); }, "POST",
         "/api/device/access-status"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        service.clearRequests();
        // The row before ended with the new token pair in the store. Without this reset the first
        // request would already carry kNewAccessToken.
        runTask(auth->setTokens(kAccessToken, system_clock::now() + 1h, kRefreshToken));
        answerRefresh();
        service.answer(row.method, row.path, Answer::json(200, {{"traffic_used", 1}}));
        // The queued 401 is used once and comes before the standing answer above, so the first
        // request is refused and the repeated one gets the 200.
        service.enqueue(row.method, row.path, Answer::json(401, {{"message", "Token expired"}}));

        // The default of 0 differs from the expected 1, so an answer without the key fails the
        // comparison.
        EXPECT_EQ(runTask(row.call(api)).value("traffic_used", 0), 1);

        // Filtered by path because the full record also holds the refresh that went out between
        // the two tries.
        const auto sent = service.requestsTo(row.method, row.path);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kAccessToken);
        EXPECT_EQ(sent[1].header("Authorization"), std::string("Bearer ") + kNewAccessToken);
        EXPECT_EQ(sent[1].header("X-Authorization"), std::string("Bearer ") + kNewAccessToken);
        EXPECT_EQ(sent[1].body, sent[0].body);
        EXPECT_EQ(service.requestsTo("POST", "/api/refresh").size(), 1u);
        // The refresh brings a new refresh token too. Keeping the old one would make the next
        // refresh present a token already replaced.
        EXPECT_EQ(stored("refresh_token"), kNewRefreshToken);
        EXPECT_TRUE(stored("user"));
    }
}

TEST_F(ApiServiceTest, A401ToARequestOfAnEarlierSessionLeavesTheNewerSessionAlone) {
    // Sent with the old token; the refusal arrives after a new sign-in has stored its tokens,
    // which the call then goes with, without a refresh.
    service.answer("GET", "/api/user/stats", Answer::json(200, {{"traffic_used", 1}}));
    // The delay leaves time to store the newer token while the refusal is still on its way.
    service.enqueue("GET", "/api/user/stats",
                    Answer::json(401, {{"message", "Token revoked"}}).withDelay(300ms));
    bool failed = false;
    bool ended = false;
    core::spawn(noteEnd(api.fetchTrafficStats(), &failed, &ended));
    // Waits until the service has recorded the request, which proves that it left with the old
    // token. Storing the new one earlier could let the call pick it up at once, and no 401 would
    // be tested.
    ASSERT_TRUE(test_service::runLoopUntil([&] { return !service.requests().empty(); }));
    // The refresh token is the same as before, so only the access token tells the newer session
    // from the earlier one.
    runTask(auth->setTokens("newer-access-token", system_clock::now() + 1h, kRefreshToken));
    ASSERT_TRUE(test_service::runLoopUntil([&] { return ended; }));
    EXPECT_FALSE(failed);
    ASSERT_EQ(service.requestsTo("GET", "/api/user/stats").size(), 2u);
    EXPECT_EQ(service.requestsTo("GET", "/api/user/stats")[1].header("Authorization"),
              "Bearer newer-access-token");
    // The stored token already differs from the refused one, so a refresh would only replace a
    // good session.
    EXPECT_TRUE(service.requestsTo("POST", "/api/refresh").empty());
    EXPECT_EQ(stored("access_token"), "newer-access-token");
    EXPECT_TRUE(stored("user"));
}

TEST_F(ApiServiceTest, AFailedRefreshFailsTheCallBeforeItsOwnRequest) {
    // A token that ran out a minute ago makes the call refresh first, before it sends anything of
    // its own.
    runTask(auth->setTokens(kAccessToken, system_clock::now() - 1min, kRefreshToken));
    service.answer("POST", "/api/refresh", Answer::json(502, {{"message", "x"}}));

    ApiException error = apiFailure(api.fetchUser());

    EXPECT_EQ(error.type(), ApiErrorType::serverUnavailable);
    EXPECT_EQ(error.statusCode(), 502);
    // The error must come from the refresh alone: the account request may not go out with the
    // expired token.
    EXPECT_TRUE(service.requestsTo("GET", "/api/me").empty());
    // A 502 says nothing about whether the session is valid, so the tokens stay for a later try.
    EXPECT_TRUE(sessionKept());
}

// Accepts connections on `address` and counts them, answering none: a place a redirect points
// to, which must never be reached.
class Bystander {
  public:
    // Port 0 lets the system choose a free port, so the listener cannot clash with another
    // service. The real port is known only from the address handed back in `bound`.
    explicit Bystander(const char* address) {
        core::GObjectPtr<GInetAddress> ip(g_inet_address_new_from_string(address));
        core::GObjectPtr<GSocketAddress> wanted(g_inet_socket_address_new(ip.get(), 0));
        GSocketAddress* bound = nullptr;
        EXPECT_TRUE(g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), wanted.get(),
                                                  G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                                  nullptr, &bound, nullptr))
            << address;
        // The listener hands over a reference to the bound address, which this pointer releases.
        // `bound` stays usable below because `owned` lives until the constructor returns.
        core::GObjectPtr<GSocketAddress> owned(bound);
        port_ = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)) : 0;
        // The handler gets `this` as a raw pointer, which is why the object may not be copied and
        // why the destructor stops the service.
        g_signal_connect(service_.get(), "incoming", G_CALLBACK(&Bystander::onIncoming), this);
        g_socket_service_start(service_.get());
    }
    // Stops accepting first and then closes the listening socket, so no handler is started with a
    // pointer to an object that is going away.
    ~Bystander() {
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    }
    Bystander(const Bystander&) = delete;
    Bystander& operator=(const Bystander&) = delete;

    std::string url(std::string_view host, std::string_view path) const {
        return "http://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
    }
    // Signals of a GSocketService arrive through the main loop, so a plain int is enough for the
    // count.
    int connections() const { return connections_; }

  private:
    static gboolean onIncoming(GSocketService*, GSocketConnection*, GObject*, gpointer self) {
        ++static_cast<Bystander*>(self)->connections_;
        // FALSE lets other handlers of the signal run. No reference to the connection is taken, so
        // GIO drops it after the handler and the client gets no answer.
        return FALSE;
    }

    core::GObjectPtr<GSocketService> service_{g_socket_service_new()};
    guint16 port_ = 0;
    int connections_ = 0;
};

// The bearer token (in X-Authorization too, which libsoup keeps across origins) and a POST body
// with a password must never follow a redirect, wherever it points.
TEST_F(ApiServiceTest, ARedirectIsAnErrorAndIsNeverFollowed) {
    // Answers over https with a test certificate; the client for this target trusts it through
    // caFile().
    TestService secure(TestService::Tls::trusted);
    Bystander otherHost("127.0.0.1");
    // A second loopback address, so that the target differs from the API in address as well as in
    // scheme.
    Bystander otherAddress("127.0.0.2");
    struct Target {
        const char* name;
        // The API answers over https, the redirect points to plain http.
        bool secureApi;
        std::string location;
    };
    const Target targets[] = {
        {"same origin", false, service.url("/api/landing")},
        {"other host", false, otherHost.url("localhost", "/api/me")},
        {"plain http to another address", true, otherAddress.url("127.0.0.2", "/collect")},
    };
    using RedirectedCall = std::function<core::Task<void>(const ApiService&, const AuthService&)>;
    // One call carries its secret in the headers, the other in the body, so both ways of leaking
    // through a redirect are covered.
    const std::pair<const char*, RedirectedCall> calls[] = {
        {"GET /api/me with the bearer token",
         [](const ApiService& user, const AuthService&) -> core::Task<void> {
             co_await user.fetchUser();
         }},
        {"POST /api/login with the password",
         [](const ApiService&, const AuthService& session) -> core::Task<void> {
             co_await session.signin("dev-1", "a@example.org", kPassword);
         }},
    };
    for (const Target& target : targets) {
        TestService& origin = target.secureApi ? secure : service;
        // The base URL is a setting of the whole application, so it is switched for each target
        // before the services for that target are built.
        core::Settings settings = core::appSettings();
        settings.apiBaseUrl = origin.baseUrl();
        core::setAppSettings(settings);
        // One branch is cast to the interface so that both sides of the conditional have a common
        // type.
        std::shared_ptr<platform::HttpClient> http =
            target.secureApi ? std::static_pointer_cast<platform::HttpClient>(
                                   platform::SoupHttpClient::trustingOnlyForTests(secure.caFile()))
                             : std::make_shared<platform::SoupHttpClient>();
        const AuthService sessionAuth(store, online, http);
        // ApiService wants a shared AuthService, so it gets a copy of `sessionAuth` that was built
        // on the same store and client.
        const ApiService redirected(std::make_shared<ApiClient>(http, online),
                                    std::make_shared<const AuthService>(sessionAuth), store);
        // Clients commonly turn a POST into a GET after 301 and 302 but repeat it with its body
        // after 307 and 308, so the password is at stake above all in the last two.
        for (unsigned status : {301u, 302u, 307u, 308u}) {
            for (const auto& [callName, call] : calls) {
                SCOPED_TRACE(std::string(target.name) + ", " + std::to_string(status) + ", " +
                             callName);
                origin.clearRequests();
                const Answer redirect =
                    Answer::empty(status).withHeader("Location", target.location);
                // Both paths are programmed for either call; only the one that is made uses its
                // answer.
                origin.answer("GET", "/api/me", redirect);
                origin.answer("POST", "/api/login", redirect);

                ApiException error = apiFailure(call(redirected, sessionAuth));

                EXPECT_EQ(error.type(), ApiErrorType::serverUnavailable);
                EXPECT_EQ(error.message(), "The service answered with a redirect.");
                EXPECT_EQ(error.statusCode(), static_cast<int>(status));
                // This also covers the redirect to the same origin: following it would add a
                // second request to this record.
                EXPECT_EQ(origin.requests().size(), 1u) << "only the request itself";
                // The counters are not reset between rounds, so a connection made in an earlier
                // round would show here as well.
                EXPECT_EQ(otherHost.connections(), 0);
                EXPECT_EQ(otherAddress.connections(), 0);
            }
        }
    }
    EXPECT_TRUE(service.requestsTo("GET", "/api/landing").empty());
    // Both calls ended in an error for each status, yet the tokens stored by the fixture must
    // still be there.
    EXPECT_TRUE(sessionKept()) << "a redirect is no refusal of the session";
}

// Registration accepts 207 and checkout 201, the very codes that other endpoints treat as
// serverUnavailable in the test of failures above.
TEST_F(ApiServiceTest, SuccessStatusesOfTheWritingEndpoints) {
    service.answer("POST", "/api/device/register",
                   Answer::json(207, {{"device_id", 17}, {"registration_status", "partial"}}));
    service.answer("POST", "/api/stripe/checkout",
                   Answer::json(201, {{"url", "https://pay.example/s/1"}}));

    Json registration = runTask(api.registerDevice("dev-1", "cached"));
    Json checkout = runTask(api.createCheckoutSession("price_1", "", ""));

    EXPECT_EQ(registration["device_id"], 17);
    EXPECT_EQ(checkout["url"], "https://pay.example/s/1");
    // A partial registration is no error for the caller, so the log line is where its status and
    // the answer's own registration_status can be seen together.
    EXPECT_TRUE(
        log.contains("ApiService.registerDevice platform=linux source=cached "
                     "httpStatus=207 registrationStatus=partial"));
}

TEST_F(ApiServiceTest, TheSelectedServerIsKeptAndBadEntriesAreRemoved) {
    EXPECT_EQ(runTask(api.getServer()), std::nullopt);
    VpnServer server;
    server.id = 4;
    server.host = "vpn.example.org";
    server.port = 443;
    runTask(api.setServer(server));
    // Compared as parsed JSON, so the order of the keys in the stored text does not matter.
    EXPECT_EQ(parseJsonText(*stored("server")), toJson(server));
    std::optional<VpnServer> back = runTask(api.getServer());
    ASSERT_TRUE(back);
    EXPECT_EQ(toJson(*back), toJson(server));

    // Three depths of damage: text that is not JSON, JSON that is not an object, and an object
    // with a field of the wrong type.
    for (const char* entry : {"not json", "[1]", R"({"latency":"fast"})"}) {
        // Written straight to the store, since setServer could not produce such an entry.
        runTask(store->write("server", entry));
        EXPECT_EQ(runTask(api.getServer()), std::nullopt) << entry;
        // Reading a bad entry also removes it, so it is reported once and not on each later start.
        EXPECT_EQ(stored("server"), std::nullopt) << entry;
    }
    EXPECT_TRUE(log.contains("ApiService.getServer: invalid locally stored server: "));
}

// Uses no fixture and so no keyring: the store gets a default-constructed Messenger, and writing
// through it fails.
TEST(ApiServiceWithoutStore, AServerThatCannotBeSavedFailsWithItsOwnMessage) {
    testing::LogCapture log;
    ApiService api(std::make_shared<ApiClient>(), std::make_shared<const AuthService>(),
                   std::make_shared<platform::ChannelSecureStore>(embedder::Messenger()));
    ApiException error = apiFailure(api.setServer(VpnServer{}));
    EXPECT_EQ(error.type(), ApiErrorType::unknown);
    // The cause goes to the log, while the caller gets a sentence about the operation.
    EXPECT_EQ(error.message(), "Failed to save the selected server.");
    EXPECT_TRUE(log.contains("ApiService.setServer failed: "));
}

}  // namespace
}  // namespace vorn::rest_testing
