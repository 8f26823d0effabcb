// Tests AuthService against the in-process test service over real HTTP, with the session kept in
// a real gnome-keyring (tests/tools/with-secret-service). Expiry decisions run on a ManualClock,
// so "19 seconds before expiry" is exact; what was sent is read from the service's record, and
// every line logged or printed is scanned for the secrets handed out (rest_fixture.h).
#include "app/services/auth_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/core/clock.h"
#include "app/core/testing/manual_clock.h"
#include "app/services/service_json.h"
#include "tests/service/rest_fixture.h"

namespace vorn::rest_testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// Fixture whose helpers work on the four entries that make up a session: access_token,
// refresh_token, expires_at and user. GoogleTest builds a new fixture for each test, so no test
// sees another one's auth object.
class AuthServiceTest : public RestTest {
  protected:
    AuthService auth = authWith(online);

    // Writes the session through the service's own setters, so the entries have the format that
    // AuthService itself produces. The expiry may lie in the past; tests pass such a time to force
    // a refresh.
    void storeSession(system_clock::time_point expiresAt) {
        runTask(auth.setTokens(kAccessToken, expiresAt, kRefreshToken));
        User user;
        user.id = 3;
        user.email = "a@example.org";
        runTask(auth.setUser(user));
    }

    // Not the opposite of sessionGone(): a session with only some entries left makes both return
    // false, so a half-done clean-up fails whichever check a test uses.
    bool sessionStored() {
        return stored("access_token") && stored("refresh_token") && stored("expires_at") &&
               stored("user");
    }
    bool sessionGone() {
        return !stored("access_token") && !stored("refresh_token") && !stored("expires_at") &&
               !stored("user");
    }
};

// Expiry decisions on a clock that stands still.
class AuthServiceExpiryTest : public AuthServiceTest {
  protected:
    // Must stay declared before useClock. Members are destroyed in reverse order, so the clock
    // outlives the object that was given it. The base class builds auth before either exists, so
    // these tests need AuthService to ask for the time when it is called, not when it is
    // constructed.
    core::testing::ManualClock clock;
    core::ScopedClock useClock{clock};
};

TEST(AuthServiceExpiryText, IsLocalIsoWithoutZoneAndReadsBack) {
    using namespace std::chrono;
    // The fraction uses all six microsecond digits, so a formatter or parser that dropped one
    // would fail the round trip below.
    const system_clock::time_point when =
        system_clock::time_point(seconds(1'700'000'000) + microseconds(123456));
    const std::string text = localIsoDateTime(when);
    // Only the length is compared (26 characters), because the date and hour in the text depend on
    // the time zone of the machine running the test.
    EXPECT_EQ(text.size(), std::string("2023-11-14T22:13:20.123456").size()) << text;
    // A minus sign cannot be searched for, as the date has hyphens of its own; an offset such as
    // -05:00 would be caught by the length check instead.
    EXPECT_EQ(text.find_first_of("Z+"), std::string::npos) << text;
    EXPECT_EQ(parseIsoDateTime(text), when);

    // With a Z the text is read as UTC, so this result is the same in every time zone, unlike the
    // zoneless text above, which is read as local time.
    EXPECT_EQ(parseIsoDateTime("2023-11-14T22:13:20Z"),
              system_clock::time_point(seconds(1'700'000'000)));
    // Empty, blank and unreadable text all give nullopt rather than an exception.
    EXPECT_EQ(parseIsoDateTime(""), std::nullopt);
    EXPECT_EQ(parseIsoDateTime("   "), std::nullopt);
    EXPECT_EQ(parseIsoDateTime("tomorrow"), std::nullopt);
}

TEST_F(AuthServiceTest, KeepsTheSessionInTheSecureStoreAndClearsItButNotTheServer) {
    const auto expiry = system_clock::now() + 10min;
    storeSession(expiry);
    // Written straight to the store because it is not part of the session: clearTokens() has to
    // remove its own entries by name and leave this one.
    runTask(store->write("server", R"({"id":4})"));

    EXPECT_EQ(runTask(auth.getAccessToken()), kAccessToken);
    EXPECT_EQ(runTask(auth.getRefreshToken()), kRefreshToken);
    // The stored text holds six decimals, while system_clock may tick more finely, so the expected
    // value is rounded down to what can survive the round trip.
    EXPECT_EQ(runTask(auth.getExpiration()), std::chrono::floor<std::chrono::microseconds>(expiry));
    EXPECT_EQ(stored("expires_at"), localIsoDateTime(expiry));
    // ASSERT, not EXPECT, since the next lines dereference the optional.
    ASSERT_TRUE(runTask(auth.getUser()));
    EXPECT_EQ(runTask(auth.getUser())->email, "a@example.org");
    // Compares parsed values, so white space in the stored text does not matter.
    EXPECT_EQ(parseJson(*stored("user")), toJson(*runTask(auth.getUser())));

    runTask(auth.clearTokens());
    EXPECT_TRUE(sessionGone());
    EXPECT_EQ(stored("server"), R"({"id":4})");
}

TEST_F(AuthServiceTest, AnUnreadableCachedUserIsRemoved) {
    // Three ways to be unreadable: valid JSON that is not an object, text that is not JSON, and an
    // object whose id is a string instead of a number.
    for (const char* entry : {"[1,2]", "{not json", R"({"id":"3"})"}) {
        // Bypasses setUser(), which could not produce such entries.
        runTask(store->write("user", entry));
        EXPECT_EQ(runTask(auth.getUser()), std::nullopt) << entry;
        // The bad entry is deleted by the read itself, so a later getUser() finds nothing instead
        // of failing on it again.
        EXPECT_EQ(stored("user"), std::nullopt) << entry;
    }
    EXPECT_TRUE(log.contains("AuthService.getUser invalid cached user: "));
    // A bad expiry likewise reads as absent. validAccessToken() treats a missing expiry as a
    // reason to refresh, as the "no expiry stored" row further down shows.
    runTask(store->write("expires_at", "not a date"));
    EXPECT_EQ(runTask(auth.getExpiration()), std::nullopt);
}

// The rows at 19 and 21 seconds bracket the safety margin: a token that is still valid but has 19
// seconds left is already replaced, one with 21 seconds left is used without any request.
TEST_F(AuthServiceExpiryTest, RefreshesATokenAboutToExpireAndUsesOneThatIsNot) {
    struct Row {
        const char* name;
        // nullopt stands for a session without an expires_at entry, not for one that expires now.
        std::optional<std::chrono::seconds> expiresIn;
        bool refreshes;
    };
    const Row rows[] = {
        {"19 s left", 19s, true},
        {"21 s left", 21s, false},
        {"expired", -5s, true},
        {"no expiry stored", std::nullopt, true},
    };
    answerRefresh();
    for (const Row& row : rows) {
        service.clearRequests();
        // Run for every row, because a row that refreshes leaves the new tokens in the store.
        // setTokens() needs some time point, so the row without an expiry stores 0 s here and has
        // the entry removed just below.
        storeSession(clock.wallNow() + row.expiresIn.value_or(0s));
        if (!row.expiresIn) {
            runTask(store->remove("expires_at"));
        }

        std::optional<std::string> token = runTask(auth.validAccessToken());

        EXPECT_EQ(token, row.refreshes ? kNewAccessToken : kAccessToken) << row.name;
        // Stops the test on a wrong count, since the checks below index the first request.
        ASSERT_EQ(service.requests().size(), row.refreshes ? 1u : 0u) << row.name;
        if (row.refreshes) {
            const auto& refresh = service.requests()[0];
            EXPECT_EQ(refresh.path, "/api/refresh");
            EXPECT_EQ(refresh.body, R"({"refresh_token":"ref-SECRET-1"})");
            EXPECT_EQ(refresh.header("Authorization"), std::nullopt) << "never a bearer token";
            EXPECT_EQ(stored("refresh_token"), kNewRefreshToken);
            // The expected time can be computed after the call because the manual clock has not
            // moved. The 30 minutes are the lifetime in the answer that answerRefresh() gives when
            // called without an argument.
            EXPECT_EQ(runTask(auth.getExpiration()),
                      std::chrono::floor<std::chrono::microseconds>(clock.wallNow() + 30min));
            EXPECT_EQ(stored("user").has_value(), true) << "a refresh keeps the cached user";
        }
    }
}

// Feeds expiresInMinutes values that do not convert plainly to minutes and checks the expiry that
// ends up in the store. The sum of the current time and kLongestLifetime must still fit a
// system_clock time point, otherwise the clamped rows would overflow.
TEST_F(AuthServiceExpiryTest, TheRefreshedLifetimeIsTheAnswersOrFifteenMinutesAndSaturates) {
    using std::chrono::minutes;
    constexpr minutes longest = AuthService::kLongestLifetime;
    struct Row {
        const char* name;
        // The outer nullopt leaves the field out of the answer, while Json(nullptr) sends an
        // explicit null; both must fall back to 15 minutes.
        std::optional<Json> lifetime;
        minutes expected;
    };
    // Fractions are cut, not rounded: 2.9 gives 2 minutes. The unsigned 64-bit maximum does not
    // fit a signed 64-bit integer, and converting 1e300 directly would be undefined, so both must
    // be clamped before conversion. The smallest integer clamps to -longest, an expiry in the
    // past.
    const Row rows[] = {
        {"absent", std::nullopt, 15min},
        {"null", Json(nullptr), 15min},
        {"real, whole part", Json(2.9), 2min},
        {"largest integer", Json(std::numeric_limits<std::int64_t>::max()), longest},
        {"beyond 64 bits", Json(std::numeric_limits<std::uint64_t>::max()), longest},
        {"huge real", Json(1e300), longest},
        {"smallest integer", Json(std::numeric_limits<std::int64_t>::min()), -longest},
    };
    for (const Row& row : rows) {
        Json answer = {{"accessToken", kNewAccessToken}, {"refreshToken", kNewRefreshToken}};
        if (row.lifetime) {
            answer["expiresInMinutes"] = *row.lifetime;
        }
        answerRefresh(answer);
        // Zero seconds left is inside the refresh margin, so each row goes through a refresh.
        storeSession(clock.wallNow());
        // Holds for the negative lifetime too: the token just received is handed out without
        // checking its expiry again, which would otherwise lead to another refresh.
        EXPECT_EQ(runTask(auth.validAccessToken()), kNewAccessToken) << row.name;
        EXPECT_EQ(runTask(auth.getExpiration()),
                  std::chrono::floor<std::chrono::microseconds>(clock.wallNow() + row.expected))
            << row.name;
    }
}

// With no expires_at the access token cannot be trusted to be current, and with no refresh token
// there is nothing to send. The result is nullopt without a request, and the leftover access token
// stays.
TEST_F(AuthServiceTest, WithoutARefreshTokenThereIsNoTokenAndNothingIsCleared) {
    runTask(store->write("access_token", kAccessToken));
    EXPECT_EQ(runTask(auth.validAccessToken()), std::nullopt);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(stored("access_token"), kAccessToken);
    // Without a usable token the authorized headers fall back to the basic ones instead of
    // throwing.
    EXPECT_EQ(AuthService::_basicHeaders(), runTask(auth._authorizedHeaders()));
}

// A refusal (401 or 403) is an answer about the session: the entries are cleared and the caller
// gets nullopt, not an exception. Any other failure is covered by the next test and keeps the
// session.
TEST_F(AuthServiceTest, ARefusedRefreshEndsTheSessionSilently) {
    for (unsigned status : {401u, 403u}) {
        service.answer("POST", "/api/refresh", Answer::json(status, {{"message", "revoked"}}));
        storeSession(system_clock::now() - 1min);
        EXPECT_EQ(runTask(auth.validAccessToken()), std::nullopt) << status;
        EXPECT_TRUE(sessionGone()) << status;
        EXPECT_EQ(runTask(auth._authorizedHeaders()), AuthService::_basicHeaders());
    }
}

TEST_F(AuthServiceTest, AFailedRefreshKeepsTheSessionAndReachesTheCaller) {
    struct Row {
        const char* name;
        Answer answer;
        ApiErrorType type;
        const char* message;
        // The default lets a row leave the limit out; only the time-out row sets one, 200 ms
        // against an answer delayed by 3 s, so the test need not wait for the full limit.
        std::chrono::milliseconds limit = AuthService::kTimeLimit;
    };
    // A blank access token counts as missing. A lifetime of the wrong type rejects the whole
    // answer, even with both tokens present, whereas a null or absent lifetime means 15 minutes.
    const Row rows[] = {
        {"time-out", Answer::json(200, {}).withDelay(3s), ApiErrorType::timeout,
         "The server is taking too long to respond. Please try again.", 200ms},
        {"server error", Answer::json(500, {{"message", "db down"}}),
         ApiErrorType::serverUnavailable, "Something went wrong. Please wait and try again."},
        {"no tokens in the answer", Answer::json(200, {{"accessToken", " "}}),
         ApiErrorType::malformedResponse, "The server returned invalid authentication data."},
        {"lifetime not a number",
         Answer::json(200,
                      {{"accessToken", "a"}, {"refreshToken", "r"}, {"expiresInMinutes", "x"}}),
         ApiErrorType::malformedResponse, "The server returned invalid authentication data."},
        {"empty answer", Answer::empty(200), ApiErrorType::malformedResponse,
         "The server returned an empty response."},
    };
    for (const Row& row : rows) {
        service.answer("POST", "/api/refresh", row.answer);
        storeSession(system_clock::now() - 1min);
        // The temporary service lives until the end of the full expression, so it is still there
        // while apiFailure() runs the task.
        ApiException error = apiFailure(authWith(online, row.limit)._authorizedHeaders());
        EXPECT_EQ(error.type(), row.type) << row.name;
        EXPECT_EQ(error.message(), row.message) << row.name;
        EXPECT_TRUE(sessionStored()) << row.name;
        // Also shows that nothing from a rejected answer was stored: in the lifetime row the
        // service sent the token "a", yet the old one remains.
        EXPECT_EQ(stored("access_token"), kAccessToken) << row.name;
    }
}

TEST_F(AuthServiceTest, SignInSendsTheBodyInOrderWithBasicHeadersOnly) {
    service.answer("POST", "/api/login",
                   Answer::json(200, {{"accessToken", kAccessToken},
                                      {"refreshToken", kRefreshToken},
                                      {"user", {{"id", 3}}}}));
    // A valid session is present on purpose; without it, the missing Authorization header checked
    // below would prove nothing.
    storeSession(system_clock::now() + 1h);

    Json answer = runTask(auth.signin("dev-1", "  a@example.org \n", kPassword));

    EXPECT_EQ(answer["accessToken"], kAccessToken);
    ASSERT_EQ(service.requests().size(), 1u);
    const auto& sent = service.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    // Compared as text, so the order of the keys counts. The spaces and the newline around the
    // e-mail address are gone.
    EXPECT_EQ(sent.body,
              R"({"email":"a@example.org","password":"pw-SECRET-1","device_uid":"dev-1"})");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.header("Authorization"), std::nullopt);
    EXPECT_TRUE(log.contains("AuthService POST /api/login status=200"));
}

TEST_F(AuthServiceTest, TheOtherAuthenticationCallsSendTheirBodies) {
    service.setDefaultAnswer(Answer::json(200, {{"ok", true}}));
    // Sign-up is answered with 201, which counts as success here; for sign-in the same status is
    // an error, as the table in the next test shows. The other two calls get the default 200.
    service.answer("POST", "/api/signup", Answer::json(201, {{"ok", true}}));
    runTask(auth.signup(" Zoë ", " z@example.org ", " pw-SECRET-1 ", "dev-2"));
    runTask(auth.loginByCode(" 123456 ", "dev-3"));
    runTask(auth.sendPasswordResetLink(" r@example.org"));

    const auto& requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/api/signup");
    // Name and e-mail are trimmed but the password keeps its outer spaces, since they may be part
    // of it.
    EXPECT_EQ(
        requests[0].body,
        R"({"name":"Zoë","email":"z@example.org","password":" pw-SECRET-1 ","device_uid":"dev-2"})");
    EXPECT_EQ(requests[1].path, "/api/login_by_code");
    EXPECT_EQ(requests[1].body, R"({"code":"123456","device_uid":"dev-3"})");
    EXPECT_EQ(requests[2].path, "/api/password/email");
    EXPECT_EQ(requests[2].body, R"({"email":"r@example.org"})");
}

// Each row pairs a call with an answer, because the fallback text depends on the call as well as
// on the status: a 401 with an empty object reads differently for sign-in and for code login.
TEST_F(AuthServiceTest, ErrorAnswersGiveTheTextOfTheirStatus) {
    using Call = std::function<core::Task<Json>(const AuthService&)>;
    const Call signin = [](const AuthService& a) { return a.signin("d", "e", "p"); };
    const Call signup = [](const AuthService& a) { return a.signup("n", "e", "p", "d"); };
    const Call byCode = [](const AuthService& a) { return a.loginByCode("c", "d"); };
    const Call reset = [](const AuthService& a) { return a.sendPasswordResetLink("e"); };
    struct Row {
        const char* name;
        Call call;
        const char* path;
        Answer answer;
        ApiErrorType type;
        const char* message;
    };
    // The body is judged before the status: an empty 502 or an HTML 401 is malformedResponse, not
    // a server or sign-in error. With a readable object, 401 and 422 prefer the service's own
    // text, trimmed (" Locked. " becomes "Locked."), and field errors give their first string. For
    // 429 and 500 the service's message is ignored in favour of a fixed text. The last rows hit
    // parser limits: 1e400 exceeds the largest double (about 1.8e308), one body is a single byte
    // over the cap, and one nests 200,000 lists.
    const Row rows[] = {
        {"401 with a message", signin, "/api/login", Answer::json(401, {{"message", " Locked. "}}),
         ApiErrorType::unauthorized, "Locked."},
        {"401 empty object", signin, "/api/login", Answer::json(401, Json::object()),
         ApiErrorType::unauthorized, "The email or password is incorrect."},
        {"401 on code login", byCode, "/api/login_by_code", Answer::json(401, Json::object()),
         ApiErrorType::unauthorized, "The access code is incorrect or expired."},
        {"403", signin, "/api/login", Answer::json(403, Json::object()), ApiErrorType::unauthorized,
         "You are not allowed to perform this action."},
        {"422 with field errors", signup, "/api/signup",
         Answer::json(422, {{"errors", {{"email", {"The email is taken.", "x"}}}}}),
         ApiErrorType::validation, "The email is taken."},
        {"422 on sign-up without text", signup, "/api/signup", Answer::json(422, Json::object()),
         ApiErrorType::validation, "Please check the registration information."},
        {"404 on reset", reset, "/api/password/email", Answer::json(404, Json::object()),
         ApiErrorType::validation, "Failed to send the password reset link."},
        {"400 on sign-in", signin, "/api/login", Answer::json(400, Json::object()),
         ApiErrorType::validation, "Please check the submitted information."},
        {"408", signin, "/api/login", Answer::json(408, Json::object()), ApiErrorType::timeout,
         "The server is taking too long to respond. Please try again."},
        {"429", signin, "/api/login", Answer::json(429, {{"message", "slow down"}}),
         ApiErrorType::validation, "Too many attempts. Please wait and try again."},
        {"500 with JSON", signin, "/api/login", Answer::json(500, {{"message", "x"}}),
         ApiErrorType::serverUnavailable, "Something went wrong. Please wait and try again."},
        {"201 is no success for sign-in", signin, "/api/login", Answer::json(201, {{"ok", 1}}),
         ApiErrorType::serverUnavailable, "Something went wrong. Please wait and try again."},
        {"502 with an empty body", signin, "/api/login", Answer::empty(502),
         ApiErrorType::malformedResponse, "The server returned an empty response."},
        {"401 with an HTML page", signin, "/api/login", Answer::text(401, "<h1>no</h1>"),
         ApiErrorType::malformedResponse, "The server returned an invalid response."},
        {"200 with a JSON list", signin, "/api/login", Answer::json(200, Json::array()),
         ApiErrorType::malformedResponse, "The server returned an invalid response."},
        {"200 with a number beyond a double", signin, "/api/login",
         Answer::text(200, R"({"expiresInMinutes":1e400})", "application/json"),
         ApiErrorType::malformedResponse, "The server returned an invalid response."},
        {"200 beyond the body cap", signin, "/api/login",
         Answer::text(200, std::string(platform::kMaxResponseBody + 1, ' '), "application/json"),
         ApiErrorType::malformedResponse, "The server returned an invalid response."},
        {"422 nested too deep", signin, "/api/login",
         Answer::text(
             422, R"({"message":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
             "application/json"),
         ApiErrorType::malformedResponse, "The server returned an invalid response."},
    };
    for (const Row& row : rows) {
        service.answer("POST", row.path, row.answer);
        ApiException error = apiFailure(row.call(auth));
        EXPECT_EQ(error.type(), row.type) << row.name;
        EXPECT_EQ(error.message(), row.message) << row.name;
        // The HTTP status is kept in the exception even when the body could not be used.
        EXPECT_EQ(error.statusCode(), static_cast<int>(row.answer.status)) << row.name;
    }
}

TEST_F(AuthServiceTest, ConnectionFailuresAreWordedByTheInternetCheck) {
    {
        // Destroyed at the end of this block, so its address stays in the settings while nothing
        // answers there. auth already exists by then, so the second call below relies on the new
        // address being picked up after construction.
        TestService gone;
        core::Settings settings = core::appSettings();
        settings.apiBaseUrl = gone.baseUrl();
        core::setAppSettings(settings);
    }
    // Both calls fail to connect in the same way; only the result of the internet check differs.
    // It says no here, giving noInternet, and yes for auth, giving serverUnavailable.
    ApiException offline =
        apiFailure(authWith(test_support::networkWithInternet(false)).signin("d", "e", kPassword));
    EXPECT_EQ(offline.type(), ApiErrorType::noInternet);
    ApiException reachable = apiFailure(auth.signin("d", "e", kPassword));
    EXPECT_EQ(reachable.type(), ApiErrorType::serverUnavailable);
    EXPECT_EQ(reachable.message(), "Something went wrong. Please wait and try again.");
    EXPECT_TRUE(log.contains("AuthService POST /api/login failed: "));
}

TEST_F(AuthServiceTest, AuthorizedGetCarriesTheBearerToken) {
    EXPECT_EQ(apiFailure(auth.authorizedGet()).message(),
              "Your session has expired. Please sign in again.");
    EXPECT_TRUE(service.requests().empty()) << "no request without a session";

    storeSession(system_clock::now() + 1h);
    service.answer("GET", "/api/me", Answer::json(200, {{"id", 3}}));
    EXPECT_EQ(runTask(auth.authorizedGet()).statusCode, 200);
    // at() throws if no request was recorded, where an index would be undefined behaviour.
    const auto& sent = service.requests().at(0);
    EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kAccessToken);
    EXPECT_EQ(sent.header("X-Authorization"), std::string("Bearer ") + kAccessToken);
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_TRUE(sessionStored());
}

// The service refuses an access token that the local clock still thinks valid for an hour (as
// after a clock that NTP set back once the user had signed in): the 401 is answered with the
// shared refresh, once, and the request goes again with the renewed token. Only a refused
// refresh, or a renewed token refused too, ends the session.
TEST_F(AuthServiceTest, A401TriesTheRefreshOnceBeforeItEndsTheSession) {
    const std::string oldBearer = std::string("Bearer ") + kAccessToken;
    const std::string newBearer = std::string("Bearer ") + kNewAccessToken;
    struct Row {
        const char* name;
        Answer refresh;
        int refusals;  // 401s to GET /api/me before it answers 200
        int status;    // 0: the refresh's failure is thrown
        std::vector<std::string> sent;
        const char* storedAccess;  // nullptr: the session is gone
    };
    const Row rows[] = {
        {"refresh accepted",
         Answer::json(200, {{"accessToken", kNewAccessToken}, {"refreshToken", kNewRefreshToken}}),
         1,
         200,
         {"GET /api/me " + oldBearer, "POST /api/refresh ", "GET /api/me " + newBearer},
         kNewAccessToken},
        {"refresh refused",
         Answer::json(401, {{"message", "revoked"}}),
         1,
         401,
         {"GET /api/me " + oldBearer, "POST /api/refresh "},
         nullptr},
        {"renewed token refused too",
         Answer::json(200, {{"accessToken", kNewAccessToken}, {"refreshToken", kNewRefreshToken}}),
         2,
         401,
         {"GET /api/me " + oldBearer, "POST /api/refresh ", "GET /api/me " + newBearer},
         nullptr},
        {"refresh fails",
         Answer::json(500, Json::object()),
         1,
         0,
         {"GET /api/me " + oldBearer, "POST /api/refresh "},
         kAccessToken},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.clearRequests();
        storeSession(system_clock::now() + 1h);
        service.answer("GET", "/api/me", Answer::json(200, {{"id", 3}}));
        // Queued answers are used up before the standing 200 set above. With one refusal the first
        // GET gets 401 and the repeat 200; with two, both get 401. Each row consumes exactly what
        // it queued, so nothing spills into the next.
        for (int i = 0; i < row.refusals; ++i) {
            service.enqueue("GET", "/api/me", Answer::json(401, {{"message", "expired"}}));
        }
        service.answer("POST", "/api/refresh", row.refresh);

        // A refusal comes back as an ordinary 401 response, while a refresh that fails for another
        // reason is thrown to the caller.
        if (row.status == 0) {
            EXPECT_EQ(apiFailure(auth.authorizedGet()).type(), ApiErrorType::serverUnavailable);
        } else {
            EXPECT_EQ(runTask(auth.authorizedGet()).statusCode, row.status);
        }

        std::vector<std::string> sent;
        for (const auto& request : service.requests()) {
            // The refresh carries no Authorization header, so its line ends in the bare space seen
            // in the expected "POST /api/refresh ".
            sent.push_back(request.method + " " + request.path + " " +
                           request.header("Authorization").value_or(""));
        }
        // Comparing the whole list checks the order and also that there is neither a second
        // refresh nor a third GET.
        EXPECT_EQ(sent, row.sent);
        if (row.storedAccess != nullptr) {
            EXPECT_EQ(stored("access_token"), row.storedAccess);
            EXPECT_TRUE(sessionStored());
        } else {
            EXPECT_TRUE(sessionGone());
        }
    }
}

// Writes to the real store until it "crashes": the writes after the first `survives` fail, as
// if the program had ended there. It records the keys written.
class StoreThatCrashes final : public platform::SecureStore {
  public:
    // Shares ownership of the real store, so what was written before the "crash" can still be read
    // through the fixture afterwards.
    StoreThatCrashes(std::shared_ptr<platform::SecureStore> real, std::size_t survives)
        : real_(std::move(real)), survives_(survives) {}

    // Doubles as the counter that write() compares with survives_, so clearing it would allow
    // further writes.
    std::vector<std::string> written;

    core::Task<std::optional<std::string>> read(std::string key) override {
        return real_->read(std::move(key));
    }
    core::Task<void> write(std::string key, std::string value) override {
        // Checked before the key is recorded, so a failed write is not listed and the count stays
        // at the limit: every later write fails too. With survives 1, the first write passes and
        // the second throws.
        if (written.size() >= survives_) {
            throw platform::SecureStoreError("the program ended here");
        }
        // Has to come before the next line, which moves the key away.
        written.push_back(key);
        co_await real_->write(std::move(key), std::move(value));
    }
    // Reads and removals go straight through and are not counted.
    core::Task<void> remove(std::string key) override { return real_->remove(std::move(key)); }

  private:
    std::shared_ptr<platform::SecureStore> real_;
    std::size_t survives_;
};

// The service spends the old refresh token when it hands out a new pair: a refresh cut short
// after any of its writes must have kept the refresh token that the service accepts next.
TEST_F(AuthServiceTest, ARefreshStoresTheRotatedRefreshTokenFirst) {
    answerRefresh();
    // Storing a new pair takes three writes, so these values end the program after the first and
    // after the second.
    for (std::size_t survives : {1u, 2u}) {
        SCOPED_TRACE(survives);
        // Goes through auth and the real store, so these writes do not use up the allowance. It
        // also puts the old refresh token back, so the second pass cannot succeed on what the
        // first one left.
        storeSession(system_clock::now() - 1min);
        auto crashing = std::make_shared<StoreThatCrashes>(store, survives);
        AuthService cut(crashing, online, std::make_shared<platform::SoupHttpClient>());
        EXPECT_THROW(runTask(cut.validAccessToken()), platform::SecureStoreError);
        EXPECT_EQ(stored("refresh_token"), kNewRefreshToken);
    }
    // Three is exactly the number of writes expected; a fourth would throw and fail the test.
    auto recording = std::make_shared<StoreThatCrashes>(store, 3);
    runTask(
        AuthService(recording).setTokens(kNewAccessToken, system_clock::now(), kNewRefreshToken));
    // Pins the full order: refresh token first, as it cannot be obtained again, and the expiry
    // last.
    EXPECT_EQ(recording->written,
              (std::vector<std::string>{"refresh_token", "access_token", "expires_at"}));
}

}  // namespace
}  // namespace vorn::rest_testing
