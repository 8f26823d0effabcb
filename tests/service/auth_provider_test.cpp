// Tests AuthProvider against the in-process test service over real HTTP, with the session in a
// real gnome-keyring and the preferences in a temporary file (provider_fixture.h). The state is
// read from the provider, the stored session from the keyring and the preferences file, what was
// sent from the service's record; token expiries are exact on a ManualClock. Every line logged or
// printed is scanned for the tokens, the password, the device id and the account's client id.
#include "app/providers/auth_provider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "app/core/clock.h"
#include "app/core/task_scope.h"
#include "app/core/testing/manual_clock.h"
#include "app/core/when_all.h"
#include "tests/service/provider_fixture.h"

namespace vorn::rest_testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// Takes AuthProvider through start-up, sign-in, automatic sign-in and sign-out, and compares its
// state with the keyring session, the preferences and the requests sent. Whether a session
// survives depends on three inputs that the tests vary: the remember-me preference, the expiry of
// the stored token, and what the service answers to a refresh or an account request. Providers
// built inside a test share the store and the preferences with the fixture, so a second one stands
// for a new start or another window. Tests with exact expiries use a fixture that puts a
// ManualClock in place of the system clock.
constexpr const char* kSomethingWentWrong = "Something went wrong. Please wait and try again.";

// The name "Ann" marks an account that came from the service; the cached user has the same id and
// uuid under another name. The uuid is what sign-in copies to the preferences.
const Json kAccount = {
    {"id", 7}, {"uuid", kClientUuid}, {"name", "Ann"}, {"email", "ann@example.org"}};

// A complete answer to a sign-in. Tests of malformed answers start from it and erase or overwrite
// one key, so that a single defect is tested at a time.
Json authAnswer() {
    return {{"accessToken", kAccessToken},
            {"refreshToken", kRefreshToken},
            {"expiresInMinutes", 30},
            {"user", kAccount}};
}

// Only the name sets it apart from kAccount, so signedInName tells whether the provider shows the
// cached account or a fetched one.
User cachedUser() {
    User user;
    user.id = 7;
    user.uuid = kClientUuid;
    user.name = "Cached";
    return user;
}

class AuthProviderTest : public ProviderTest {
  protected:
    // Hides the base method of the same name and fills in the cached user, so a stored session
    // comes complete with an account.
    void storeSession(system_clock::time_point expiresAt) {
        ProviderTest::storeSession(expiresAt, cachedUser());
    }
    void storeValidSession() { storeSession(system_clock::now() + 30min); }
    void storeExpiredSession() { storeSession(system_clock::now() - 1min); }

    // Not the opposite of sessionGone: with only some of the four entries left, both give false. A
    // half-cleared session therefore fails whichever of the two a test expects.
    bool sessionStored() {
        return stored("access_token") && stored("refresh_token") && stored("expires_at") &&
               stored("user");
    }
    bool sessionGone() {
        return !stored("access_token") && !stored("refresh_token") && !stored("expires_at") &&
               !stored("user");
    }
    // Needs both the flag and a user, so a provider that claims to be signed in without an account
    // reads as signed out.
    std::string signedInName(const AuthProvider& state) {
        return state.isAuthenticated() && state.user() ? state.user()->name : "<signed out>";
    }

    // Freshly built, with nothing loaded yet: a test has to call init, tryAutoLogin or a sign-in
    // before the stored session shows in its state.
    AuthProvider provider{auth, identity, preferences, online};
};

// An absent preference counts as false, and in both cases the start erases the stored session and
// does not merely ignore it.
TEST_F(AuthProviderTest, AStoredSessionSurvivesTheStartOnlyWhenTheUserChoseToStay) {
    struct Row {
        std::optional<bool> rememberMe;
        const char* expected;
    };
    for (const Row& row :
         {Row{std::nullopt, "<signed out>"}, Row{false, "<signed out>"}, Row{true, "Cached"}}) {
        SCOPED_TRACE(row.rememberMe ? (*row.rememberMe ? "remember true" : "remember false")
                                    : "remember absent");
        // Needed in each round, because a start without the choice to stay has just removed the
        // session.
        storeValidSession();
        // The preferences outlast a round, so without this the value of an earlier row would
        // remain, and "absent" would depend on the order of the rows.
        preferences.remove(AuthProvider::kRememberMeKey);
        if (row.rememberMe) {
            preferences.setBool(AuthProvider::kRememberMeKey, *row.rememberMe);
        }
        // A new provider for each row, as a state left by an earlier start could hide what init
        // does.
        AuthProvider starting{auth, identity, preferences, online};
        runTask(starting.init());

        EXPECT_EQ(signedInName(starting), row.expected);
        EXPECT_EQ(starting.rememberMe(), row.rememberMe.value_or(false));
        if (row.rememberMe.value_or(false)) {
            EXPECT_EQ(starting.accessToken(), kAccessToken);
            EXPECT_TRUE(sessionStored());
        } else {
            EXPECT_EQ(starting.accessToken(), std::nullopt);
            EXPECT_TRUE(sessionGone());
        }
    }
    // With 30 minutes left on the token, init decides from the store and the preference alone.
    EXPECT_TRUE(service.requests().empty());
}

// Unlike init, tryAutoLogin changes only the provider's state in this case. The erasing of the
// tokens belongs to the start.
TEST_F(AuthProviderTest, AutoLoginWithoutRememberMeSignsOutButLeavesTheStoredTokens) {
    storeValidSession();
    preferences.setBool(AuthProvider::kRememberMeKey, false);
    EXPECT_FALSE(runTask(provider.tryAutoLogin()));
    EXPECT_FALSE(provider.isAuthenticated());
    EXPECT_TRUE(sessionStored());
    EXPECT_TRUE(service.requests().empty());
}

// The remember-me choice does not protect a session that the service has refused: the expired
// token forces a refresh, and its 401 clears the store.
TEST_F(AuthProviderTest, ARefusedRefreshAtStartEndsTheSession) {
    storeExpiredSession();
    preferences.setBool(AuthProvider::kRememberMeKey, true);
    service.answer("POST", "/api/refresh", Answer::json(401, Json::object()));

    runTask(provider.init());
    EXPECT_FALSE(provider.isAuthenticated());
    EXPECT_EQ(provider.user(), std::nullopt);
    EXPECT_TRUE(sessionGone());
    // With remember-me still true, it is the missing session that makes this false.
    EXPECT_FALSE(runTask(provider.tryAutoLogin()));
}

// The service rotates refresh tokens: each is accepted once, for a new pair ("ref-SECRET-2" for
// the first, then 3, ...), and any later use of a spent one is refused. The new pair comes after
// a while, so every caller that finds the access token expired asks while a refresh is under way.
void rotateRefreshTokens(TestService& service) {
    // The state is held by shared pointers because the responder runs long after this function has
    // returned, and copies of the lambda must see the same current token.
    auto valid = std::make_shared<std::string>(kRefreshToken);
    auto issued = std::make_shared<int>(1);
    service.setResponder([valid, issued](const test_service::RecordedRequest& request) {
        // Only refreshes are handled here. The test programs answers for the GET paths it needs.
        if (request.method != "POST" || request.path != "/api/refresh") {
            return Answer::text(404, "Not Found");
        }
        if (request.json().value("refresh_token", std::string()) != *valid) {
            return Answer::json(401, {{"message", "The refresh token was already used."}});
        }
        // The counter is raised before use: it starts at 1, so the first new pair gets serial 2,
        // the value that kNewAccessToken and kNewRefreshToken are compared with later.
        const std::string serial = std::to_string(++*issued);
        *valid = "ref-SECRET-" + serial;
        return Answer::json(200, {{"accessToken", "acc-SECRET-" + serial},
                                  {"refreshToken", *valid},
                                  {"expiresInMinutes", 30}})
            .withDelay(300ms);
    });
}

// Takes the task itself and not a callable. As a by-value parameter it lives in this coroutine's
// frame until it has finished.
template <class T>
core::Task<void> ignoringResult(core::Task<T> call) {
    co_await std::move(call);
}

// The check is made inside the coroutine because the callers are gathered as tasks without a
// result, so a returned bool would be lost.
core::Task<void> expectSignedIn(core::Task<bool> autoLogin) {
    const bool signedIn = co_await std::move(autoLogin);
    EXPECT_TRUE(signedIn);
}

// Six callers find the same expired token at the same moment. If two of them refreshed, the second
// would present a spent refresh token, get a 401 and sign the user out.
TEST_F(AuthProviderTest, ParallelRefreshesAgainstARotatingServiceKeepTheUserSignedIn) {
    rotateRefreshTokens(service);
    service.answer("GET", "/api/me", Answer::json(200, kAccount));
    service.answer("GET", "/api/user/stats", Answer::json(200, {{"traffic_used", 1}}));
    service.answer("GET", "/api/user/usage-total", Answer::json(200, {{"download_bytes", 1}}));
    service.answer("GET", "/api/account/subscription-history", Answer::json(200, Json::array()));
    service.answer("GET", "/api/plans", Answer::json(200, Json::array()));
    // Stores the first refresh token, the one that the rotating service currently accepts.
    storeExpiredSession();
    preferences.setBool(AuthProvider::kRememberMeKey, true);
    // The account page: four loads at once, each with its own API service, HTTP client and
    // AuthService.
    std::vector<std::shared_ptr<const ApiService>> page;
    for (int i = 0; i < 4; ++i) {
        // Since the four loads share neither client nor AuthService, the single refresh cannot
        // come from state inside one instance.
        page.push_back(std::make_shared<const ApiService>(
            std::make_shared<ApiClient>(std::make_shared<platform::SoupHttpClient>(), online),
            authWith(online), store));
    }

    std::vector<core::Task<void>> callers;
    // Start-up signs in automatically from two places.
    callers.push_back(expectSignedIn(provider.tryAutoLogin()));
    callers.push_back(expectSignedIn(provider.tryAutoLogin()));
    callers.push_back(ignoringResult(page[0]->fetchTrafficStats()));
    callers.push_back(ignoringResult(page[1]->fetchUserUsageTotal()));
    callers.push_back(ignoringResult(page[2]->fetchSubscriptionHistory()));
    callers.push_back(ignoringResult(page[3]->fetchPlans()));
    // Runs the six tasks side by side and returns when they are done, so the record below is
    // complete.
    runTask(core::whenAll(std::move(callers)));

    EXPECT_EQ(service.requestsTo("POST", "/api/refresh").size(), 1u);
    // A load that did not wait for the refresh would show here with the old token. The POST is
    // skipped since it carries its token in the body.
    for (const auto& request : service.requests()) {
        if (request.method == "GET") {
            EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kNewAccessToken)
                << request.path;
        }
    }
    // "Ann" and not "Cached" shows that the account was fetched after the refresh.
    EXPECT_EQ(signedInName(provider), "Ann");
    EXPECT_EQ(provider.accessToken(), kNewAccessToken);
    EXPECT_EQ(stored("access_token"), kNewAccessToken);
    // The store must hold the new refresh token, the only one the service still accepts.
    EXPECT_EQ(stored("refresh_token"), kNewRefreshToken);

    // A genuine refusal: the stored refresh token is the one the service has spent.
    storeExpiredSession();
    EXPECT_FALSE(runTask(provider.tryAutoLogin()));
    EXPECT_FALSE(provider.isAuthenticated());
    EXPECT_TRUE(sessionGone());
}

// Another window refreshes (and the service rotates) while this window's request is under way:
// the refusal that reaches this window no longer describes the stored session.
TEST_F(AuthProviderTest, ARefusalThatTheStoreNoLongerReflectsDoesNotSignOut) {
    // `expired` decides which request meets the refusal: an expired token leads to a refresh
    // first, a valid one goes straight to the account request.
    struct Row {
        const char* name;
        bool expired;
        const char* method;
        const char* path;
    };
    // The account, refused to the old token, is asked for again with the newer one.
    const Row rows[] = {
        {"refresh refused", true, "POST", "/api/refresh"},
        {"account refused", false, "GET", "/api/me"},
    };
    // A standing answer for both rows. The refusals are queued in front of it and used once, so a
    // repeated account request gets the 200.
    service.answer("GET", "/api/me", Answer::json(200, kAccount));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.clearRequests();
        row.expired ? storeExpiredSession() : storeValidSession();
        preferences.setBool(AuthProvider::kRememberMeKey, true);
        // Half a second leaves room for the other window's tokens to be stored before the refusal
        // arrives.
        service.enqueue(row.method, row.path,
                        Answer::json(401, {{"message", "Token revoked"}}).withDelay(500ms));
        AuthProvider window{auth, identity, preferences, online};

        auto signedIn = startNow(window.tryAutoLogin());
        // The old token must have been sent before it is replaced; otherwise the window would read
        // the newer pair and be refused nothing.
        ASSERT_TRUE(
            runLoopUntil([&] { return !service.requestsTo(row.method, row.path).empty(); }));
        // Plays the other window: it writes the new pair to the same store without going through
        // `window`.
        runTask(auth->setTokens(kNewAccessToken, system_clock::now() + 30min, kNewRefreshToken));
        // Guards the order the test depends on. If the sign-in had already ended, the refusal
        // would have been judged against the old session.
        ASSERT_FALSE(signedIn->has_value()) << "the refusal came before the newer session";
        ASSERT_TRUE(runLoopUntil([&] { return signedIn->has_value(); }));

        // The first star reaches the result holder, the second the bool inside it.
        EXPECT_TRUE(**signedIn);
        EXPECT_EQ(signedInName(window), "Ann");
        EXPECT_EQ(window.accessToken(), kNewAccessToken);
        EXPECT_EQ(stored("access_token"), kNewAccessToken);
        EXPECT_EQ(stored("refresh_token"), kNewRefreshToken);
        EXPECT_TRUE(stored("user"));
    }
}

// Being unable to ask is treated differently from being refused: the expired token and the cached
// account still sign the user in, and the session stays stored.
TEST_F(AuthProviderTest, WithoutTheServiceTheStoredTokenAndCachedUserSignInOffline) {
    storeExpiredSession();
    preferences.setBool(AuthProvider::kRememberMeKey, true);
    service.answer("POST", "/api/refresh", Answer::dropped());
    // The offline network goes both to the AuthService and to the provider, so the two agree that
    // there is no connection.
    AuthProvider cutOff{authWith(offline), identity, preferences, offline};

    runTask(cutOff.loadFromStorage());
    EXPECT_EQ(signedInName(cutOff), "Cached");
    // The expired token is kept as it is, ready for when the service can be reached again.
    EXPECT_EQ(cutOff.accessToken(), kAccessToken);
    EXPECT_TRUE(log.contains("AuthProvider.loadFromStorage failed: "));

    // A second provider, so that tryAutoLogin cannot profit from what loadFromStorage has already
    // loaded.
    AuthProvider later{authWith(offline), identity, preferences, offline};
    EXPECT_TRUE(runTask(later.tryAutoLogin()));
    EXPECT_EQ(signedInName(later), "Cached");
    EXPECT_TRUE(log.contains("AuthProvider.tryAutoLogin failed: "));
    EXPECT_TRUE(sessionStored());

    // Without a cached account there is nobody to sign in offline.
    runTask(store->remove("user"));
    EXPECT_FALSE(runTask(later.tryAutoLogin()));
    // The call before had signed `later` in, so this also shows that a failed automatic sign-in
    // resets the earlier state, token included.
    EXPECT_FALSE(later.isAuthenticated());
    EXPECT_EQ(later.accessToken(), std::nullopt);
}

// Only a refused session signs the user out. A failing service, an unreadable answer or a lost
// connection leaves the cached account in use.
TEST_F(AuthProviderTest, AutoLoginRefreshesTheAccountAndKeepsTheCachedOneWhenItCannot) {
    struct Row {
        const char* name;
        Answer me;
        bool signedIn;
        const char* user;
        // A plain 500 is passed over without a line in the log, while an answer that cannot be
        // read and a dropped connection are reported.
        bool refreshFailureLogged;
    };
    Json fresh = kAccount;
    fresh["name"] = "Fresh";
    const Row rows[] = {
        {"200 with the account", Answer::json(200, fresh), true, "Fresh", false},
        {"500", Answer::text(500, "<html>oops</html>", "text/html"), true, "Cached", false},
        {"200 that is not JSON", Answer::text(200, "{oops"), true, "Cached", true},
        {"200 with a bad account", Answer::json(200, {{"id", "7"}}), true, "Cached", true},
        {"dropped connection", Answer::dropped(), true, "Cached", true},
        {"401, then a refused refresh", Answer::json(401, Json::object()), false, "<signed out>",
         false},
    };
    // Used only by the row with the 401. In the other rows the token is valid and the account
    // request is not refused, so no refresh takes place.
    service.answer("POST", "/api/refresh", Answer::json(401, Json::object()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The log is also checked for the absence of a line, so it must not hold one from the row
        // before.
        log.clear();
        service.clearRequests();
        // Restores the cached account too. The first row has replaced it with "Fresh", and the
        // next one expects "Cached".
        storeValidSession();
        preferences.setBool(AuthProvider::kRememberMeKey, true);
        service.answer("GET", "/api/me", row.me);

        EXPECT_EQ(runTask(provider.tryAutoLogin()), row.signedIn);
        EXPECT_EQ(signedInName(provider), row.user);
        // Compared for equality with the column, so an unexpected line fails as well as a missing
        // one.
        EXPECT_EQ(log.contains("AuthProvider.tryAutoLogin user refresh failed: "),
                  row.refreshFailureLogged);
        // The HTTP client may repeat a GET whose connection was dropped.
        const auto me = service.requestsTo("GET", "/api/me");
        ASSERT_FALSE(me.empty());
        EXPECT_EQ(me[0].header("Authorization"), std::string("Bearer ") + kAccessToken);
        if (row.signedIn) {
            EXPECT_EQ(provider.accessToken(), kAccessToken);
            // The stored account follows the one shown: a fetched account is written back, and a
            // failed fetch leaves the old one untouched.
            EXPECT_EQ(runTask(auth->getUser())->name, row.user);
        } else {
            EXPECT_TRUE(sessionGone());
        }
    }
}

class AuthProviderSignInTest : public AuthProviderTest {
  protected:
    core::testing::ManualClock clock;
    // Declared after `clock`, from which it is built, so it is destroyed first and does not
    // outlast it.
    core::ScopedClock useClock{clock};
};

// A machine whose clock ran an hour ahead signs in, then NTP sets the clock right: here the
// access token looks valid for another 90 minutes, while the service lets it expire after 30.
// Its 401 is answered with the refresh, and only a refused refresh signs the user out.
TEST_F(AuthProviderSignInTest, AClockSetBackAfterTheSignInKeepsTheUserSignedIn) {
    service.answer("POST", "/api/login", Answer::json(200, authAnswer()));
    ASSERT_EQ(runTask(provider.signin("ann@example.org", kPassword, true)), std::nullopt);
    clock.stepWallClock(-1h);
    // With the sign-in at 12:00, the stored expiry is 12:30. The step puts the clock at 11:00, and
    // these 31 minutes bring it to 11:31, so the token still looks good for 59 minutes although
    // the service's half hour is over.
    clock.advance(31min);
    service.answer("GET", "/api/me", Answer::json(200, kAccount));
    // Refuses the first account request only; the one repeated after the refresh gets the standing
    // 200.
    service.enqueue("GET", "/api/me", Answer::json(401, {{"message", "Token expired"}}));
    answerRefresh();

    EXPECT_TRUE(runTask(provider.tryAutoLogin()));
    EXPECT_EQ(signedInName(provider), "Ann");
    EXPECT_EQ(provider.accessToken(), kNewAccessToken);
    EXPECT_EQ(stored("access_token"), kNewAccessToken);
    EXPECT_EQ(stored("refresh_token"), kNewRefreshToken);
    // Counts the first round alone, which is why it stands before the second refresh is provoked.
    EXPECT_EQ(service.requestsTo("POST", "/api/refresh").size(), 1u);

    service.enqueue("GET", "/api/me", Answer::json(401, {{"message", "Token expired"}}));
    // Replaces the successful refresh, so the same 401 on the account now ends the session.
    service.answer("POST", "/api/refresh", Answer::json(401, {{"message", "Token revoked"}}));
    EXPECT_FALSE(runTask(provider.tryAutoLogin()));
    EXPECT_FALSE(provider.isAuthenticated());
    EXPECT_TRUE(sessionGone());
}

TEST_F(AuthProviderSignInTest, SignInStoresTheSessionTheAccountAndTheChoices) {
    service.answer("POST", "/api/login", Answer::json(200, authAnswer()));
    // Records the flag at each notification, so the order and the number of changes can be checked
    // and not just the final state.
    std::vector<bool> loadingSeen;
    auto listening = provider.addListener([&] { loadingSeen.push_back(provider.isLoading()); });

    EXPECT_EQ(runTask(provider.signin("ann@example.org", kPassword, true)), std::nullopt);

    const auto sent = service.requestsTo("POST", "/api/login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0].body,
        Json({{"email", "ann@example.org"}, {"password", kPassword}, {"device_uid", kDeviceUid}})
            .dump());
    EXPECT_EQ(stored("access_token"), kAccessToken);
    EXPECT_EQ(stored("refresh_token"), kRefreshToken);
    // Can be exact because the provider and the test read the same ManualClock, which moves only
    // when told to.
    EXPECT_EQ(stored("expires_at"), localIsoDateTime(clock.wallNow() + 30min));
    EXPECT_EQ(runTask(auth->getUser())->uuid, kClientUuid);
    EXPECT_EQ(preferences.getBool(AuthProvider::kRememberMeKey), true);
    EXPECT_EQ(preferences.getString(AuthProvider::kUserXrayClientUuidKey), kClientUuid);
    // An ordinary sign-in leaves this flag alone; signing in by code sets it.
    EXPECT_FALSE(preferences.containsKey(AuthProvider::kCodePromptShownKey));

    EXPECT_EQ(signedInName(provider), "Ann");
    EXPECT_EQ(provider.accessToken(), kAccessToken);
    EXPECT_TRUE(provider.rememberMe());
    // Two notifications, one at the start and one at the end. A further one in between would add
    // an element and fail the test.
    EXPECT_EQ(loadingSeen, (std::vector<bool>{true, false}));
}

// The largest 64-bit number of minutes overflows as soon as it is multiplied by 60 to get seconds.
// A wrapped result could lie in the past, so the lifetime is capped at kLongestLifetime.
TEST_F(AuthProviderSignInTest, AHugeLifetimeSaturatesInsteadOfExpiringTheSessionAtOnce) {
    Json answer = authAnswer();
    answer["expiresInMinutes"] = std::numeric_limits<std::int64_t>::max();
    service.answer("POST", "/api/login", Answer::json(200, answer));

    EXPECT_EQ(runTask(provider.signin("ann@example.org", kPassword, true)), std::nullopt);

    EXPECT_EQ(stored("expires_at"),
              localIsoDateTime(clock.wallNow() + AuthService::kLongestLifetime));
    // Forgets the sign-in request, so that the empty record below speaks only of validAccessToken.
    service.clearRequests();
    EXPECT_EQ(runTask(auth->validAccessToken()), kAccessToken);
    EXPECT_TRUE(service.requests().empty()) << "the token is good, no refresh";
}

TEST_F(AuthProviderSignInTest, AnUntickedSignInLastsOnlyUntilTheNextStart) {
    Json answer = authAnswer();
    // Without a lifetime in the answer, the token is counted as valid for 15 minutes, as the
    // expiry below shows.
    answer.erase("expiresInMinutes");
    service.answer("POST", "/api/login", Answer::json(200, answer));

    EXPECT_EQ(runTask(provider.signin("ann@example.org", kPassword, false)), std::nullopt);
    EXPECT_TRUE(provider.isAuthenticated());
    EXPECT_EQ(stored("expires_at"), localIsoDateTime(clock.wallNow() + 15min));
    // The refusal is written as false and not left absent, so it also replaces an earlier true.
    EXPECT_EQ(preferences.getBool(AuthProvider::kRememberMeKey), false);

    // The clock has not moved, so the token has its 15 minutes left, and it is the choice and not
    // the expiry that ends the session.
    AuthProvider nextStart{auth, identity, preferences, online};
    runTask(nextStart.init());
    EXPECT_FALSE(nextStart.isAuthenticated());
    EXPECT_TRUE(sessionGone());
}

// Neither call takes a remember-me argument; both store the choice as true.
TEST_F(AuthProviderSignInTest, SignUpAndCodeLoginKeepTheUserSignedIn) {
    struct Row {
        const char* path;
        std::function<core::Task<std::optional<std::string>>(AuthProvider&)> call;
        Json body;
        bool codePromptShown;
    };
    // The code is given with blanks around it and must be sent without them. Both bodies carry the
    // device id, which the provider adds itself.
    const Row rows[] = {
        {"/api/signup",
         [](AuthProvider& p) { return p.signup("ann@example.org", "Ann", kPassword); },
         {{"name", "Ann"},
          {"email", "ann@example.org"},
          {"password", kPassword},
          {"device_uid", kDeviceUid}},
         false},
        {"/api/login_by_code",
         [](AuthProvider& p) { return p.loginByCode(" CODE-SECRET-9 "); },
         {{"code", "CODE-SECRET-9"}, {"device_uid", kDeviceUid}},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Both flags live in the shared preferences. Without the removal the second row could pass
        // on the value that the first one wrote.
        preferences.remove(AuthProvider::kRememberMeKey);
        preferences.remove(AuthProvider::kCodePromptShownKey);
        service.answer("POST", row.path, Answer::json(200, authAnswer()));

        AuthProvider fresh{auth, identity, preferences, online};
        EXPECT_EQ(runTask(row.call(fresh)), std::nullopt);

        const auto sent = service.requestsTo("POST", row.path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, row.body.dump());
        EXPECT_EQ(signedInName(fresh), "Ann");
        EXPECT_TRUE(fresh.rememberMe());
        EXPECT_EQ(preferences.getBool(AuthProvider::kRememberMeKey), true);
        // An absent flag reads as false here, which is the state that sign-up leaves.
        EXPECT_EQ(preferences.getBool(AuthProvider::kCodePromptShownKey).value_or(false),
                  row.codePromptShown);
        // After a sign-up the flag is not set, yet no prompt is due, since the user is signed in.
        // After a code login both reasons apply.
        EXPECT_EQ(runTask(fresh.shouldShowCodePrompt()), false);
    }
}

// Every failure that the service reports reaches the mapper as an ApiException, whose own text
// is not shown: the user reads the mapper's general sentence.
TEST_F(AuthProviderTest, FailedOperationsGiveTheMappersMessageAndStoreNothing) {
    using Call = std::function<core::Task<std::optional<std::string>>(AuthProvider&)>;
    // Asks to be remembered, so a preference written before the sign-in has succeeded would be
    // noticed below.
    const Call signin = [](AuthProvider& p) {
        return p.signin("ann@example.org", kPassword, true);
    };
    // This answer and the next have status 200 and are JSON; the fault lies in one field, which
    // must be found before anything is stored.
    Json withoutRefresh = authAnswer();
    withoutRefresh.erase("refreshToken");
    Json lateExpiry = authAnswer();
    lateExpiry["expiresInMinutes"] = "soon";
    struct Row {
        const char* name;
        const char* operation;
        const char* path;
        Answer answer;
        Call call;
        // Handed to both the AuthService and the provider. Only the row without internet uses the
        // offline one.
        std::shared_ptr<const NetworkService> network;
    };
    const Row rows[] = {
        {"sign-in refused with a message", "signin", "/api/login",
         Answer::json(401, {{"message", "The password is wrong."}}), signin, online},
        {"sign-in answer without a refresh token", "signin", "/api/login",
         Answer::json(200, withoutRefresh), signin, online},
        {"sign-in answer with a lifetime that is not a number", "signin", "/api/login",
         Answer::json(200, lateExpiry), signin, online},
        {"sign-in answer that is not JSON", "signin", "/api/login", Answer::text(200, "<html>"),
         signin, online},
        {"sign-in without internet", "signin", "/api/login", Answer::dropped(), signin, offline},
        {"sign-in time-out on the service", "signin", "/api/login",
         Answer::json(504, Json::object()), signin, online},
        {"sign-up with field errors", "signup", "/api/signup",
         Answer::json(422, {{"errors", {{"email", {"The email is taken."}}}}}),
         [](AuthProvider& p) { return p.signup("ann@example.org", "Ann", kPassword); }, online},
        {"code refused", "loginByCode", "/api/login_by_code", Answer::json(401, Json::object()),
         [](AuthProvider& p) { return p.loginByCode("CODE-SECRET-9"); }, online},
        {"reset link throttled", "sendPasswordResetLink", "/api/password/email",
         Answer::json(429, Json::object()),
         [](AuthProvider& p) { return p.sendPasswordResetLink(" ann@example.org "); }, online},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share operation names, so a line left by an earlier sign-in would satisfy the
        // check at the end of the loop.
        log.clear();
        service.answer("POST", row.path, row.answer);
        AuthProvider failing{authWith(row.network), identity, preferences, row.network};

        // The same sentence for each row, even where the service sent a text of its own such as
        // "The password is wrong."
        EXPECT_EQ(runTask(row.call(failing)), kSomethingWentWrong);
        // A failure must release the busy state, or the provider would refuse the next operation.
        EXPECT_FALSE(failing.isLoading());
        EXPECT_FALSE(failing.isAuthenticated());
        EXPECT_TRUE(sessionGone());
        // Absent and not false: a failed operation leaves the choice as it was.
        EXPECT_FALSE(preferences.containsKey(AuthProvider::kRememberMeKey));
        EXPECT_TRUE(log.contains(std::string("AuthProvider.") + row.operation + " failed: "));
    }
}

// Null usually means success, so a caller cannot tell a refusal as busy from the result alone and
// has to look at isLoading.
TEST_F(AuthProviderTest, AnOperationWhileAnotherRunsGivesNullAtOnceAndSendsNothing) {
    service.answer("POST", "/api/login", Answer::json(200, authAnswer()).withDelay(300ms));
    auto signingIn = startNow(provider.signin("ann@example.org", kPassword, true));
    // Checked without running the loop, so the flag must be set before the operation first waits.
    ASSERT_TRUE(provider.isLoading());

    EXPECT_EQ(runTask(provider.loginByCode("CODE-SECRET-9")), std::nullopt);
    EXPECT_EQ(runTask(provider.sendPasswordResetLink("ann@example.org")), std::nullopt);
    // The null results above could also mean success; the empty records show that nothing was
    // sent.
    EXPECT_TRUE(service.requestsTo("POST", "/api/login_by_code").empty());
    EXPECT_TRUE(service.requestsTo("POST", "/api/password/email").empty());

    // The two refused calls must not have disturbed the sign-in that was under way.
    ASSERT_TRUE(runLoopUntil([&] { return signingIn->has_value(); }));
    EXPECT_EQ(**signingIn, std::nullopt);
    EXPECT_EQ(signedInName(provider), "Ann");
    EXPECT_FALSE(provider.isLoading());
}

// The sign-in belongs to the provider and not to the task that awaits it. Otherwise closing the
// screen could leave the busy flag set or the session half stored.
TEST_F(AuthProviderTest, ASignInOutlivesTheScreenThatAskedForIt) {
    service.answer("POST", "/api/login", Answer::json(200, authAnswer()).withDelay(300ms));
    std::vector<bool> loadingSeen;
    auto listening = provider.addListener([&] { loadingSeen.push_back(provider.isLoading()); });
    auto screen = std::make_unique<core::TaskScope>();
    screen->spawn(provider.signin("ann@example.org", kPassword, true));
    // The scope is destroyed only once the request has reached the service, so the sign-in is cut
    // loose in the middle and not before it began.
    ASSERT_TRUE(runLoopUntil([&] { return !service.requestsTo("POST", "/api/login").empty(); }));
    ASSERT_TRUE(provider.isLoading());
    screen.reset();

    // The result went with the scope, so the end can be seen only from the provider's own state.
    ASSERT_TRUE(runLoopUntil([&] { return !provider.isLoading(); }));
    EXPECT_EQ(loadingSeen, (std::vector<bool>{true, false}));
    EXPECT_EQ(signedInName(provider), "Ann");
    EXPECT_TRUE(sessionStored());
    EXPECT_EQ(preferences.getBool(AuthProvider::kRememberMeKey), true);

    // Not refused as busy: the next request reaches the service.
    service.answer("POST", "/api/password/email", Answer::json(200, Json::object()));
    EXPECT_EQ(runTask(provider.sendPasswordResetLink("ann@example.org")), std::nullopt);
    // A busy provider would also have given null, so the request itself is the proof.
    EXPECT_EQ(service.requestsTo("POST", "/api/password/email").size(), 1u);
}

TEST_F(AuthProviderTest, SignOutEndsTheSessionAndTheCodePromptFollowsTheChoices) {
    service.answer("POST", "/api/login", Answer::json(200, authAnswer()));
    ASSERT_EQ(runTask(provider.signin("ann@example.org", kPassword, true)), std::nullopt);
    // The selected server is not part of the session, and its entry must come through the sign-out
    // unchanged.
    runTask(store->write("server", R"({"id":4})"));
    EXPECT_FALSE(runTask(provider.shouldShowCodePrompt()));

    runTask(provider.signout());
    EXPECT_FALSE(provider.isAuthenticated());
    // The choice is stored as false, as checked below, while the client id is removed altogether.
    EXPECT_FALSE(provider.rememberMe());
    EXPECT_EQ(provider.user(), std::nullopt);
    EXPECT_EQ(provider.accessToken(), std::nullopt);
    EXPECT_TRUE(sessionGone());
    EXPECT_EQ(stored("server"), R"({"id":4})");
    EXPECT_EQ(preferences.getBool(AuthProvider::kRememberMeKey), false);
    EXPECT_FALSE(preferences.containsKey(AuthProvider::kUserXrayClientUuidKey));

    // Two conditions show here: nobody is signed in, and the prompt has not been marked as shown.
    // Marking it is enough to turn the answer to false.
    EXPECT_TRUE(runTask(provider.shouldShowCodePrompt()));
    runTask(provider.markCodePromptShown());
    EXPECT_FALSE(runTask(provider.shouldShowCodePrompt()));
}

// The test stores no tokens, so it is the account alone that makes the provider count as signed
// in.
TEST_F(AuthProviderTest, AnAccountFromThePurchaseSignsInOnceStored) {
    User bought = cachedUser();
    bought.subscription = "active";
    int notified = 0;
    auto listening = provider.addListener([&] { ++notified; });

    runTask(provider.setUserFromApiData(bought));
    EXPECT_TRUE(provider.isAuthenticated());
    EXPECT_EQ(provider.user(), bought);
    EXPECT_EQ(runTask(auth->getUser()), bought);
    // Storing the account and changing the state together give one notification, so listeners do
    // not see a step in between.
    EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace vorn::rest_testing
