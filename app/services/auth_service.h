#pragma once

// The client of the authentication endpoints and the keeper of the session. Tokens, their expiry
// and the cached account live only in the secure key store; every look-up reads the store again,
// so every AuthService of the app sees the same session. The POSTs here never carry a bearer
// token; the headers of every other request of the app come from _authorizedHeaders().
//
// A service that rotates refresh tokens accepts each one once, so the refresh is one shared
// operation for the whole process, whichever AuthService asks for it, and a refusal ends only
// the session whose refresh token it refused.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/task.h"
#include "app/model/json.h"
#include "app/model/user.h"
#include "app/platform/http_client.h"
#include "app/platform/secure_store.h"
#include "app/services/network_service.h"

namespace vorn {

class AuthService {
  public:
    static constexpr std::chrono::seconds kTimeLimit{15};
    // An access token this close to its expiry is refreshed before use.
    static constexpr std::chrono::seconds kRefreshMargin{20};
    // Lifetime of an access token whose answer gives none.
    static constexpr std::chrono::minutes kDefaultLifetime{15};
    // Longer than any session lasts, and short enough that the current time plus it is still a
    // point in time the clock can hold.
    static constexpr std::chrono::minutes kLongestLifetime =
        std::chrono::duration_cast<std::chrono::minutes>(std::chrono::years(100));

    // Secure key store entries.
    static constexpr char kAccessTokenKey[] = "access_token";
    static constexpr char kRefreshTokenKey[] = "refresh_token";
    static constexpr char kExpiresAtKey[] = "expires_at";
    static constexpr char kUserKey[] = "user";

    // Without `http`, each request uses the client injected for the current context, else a new
    // plain one. `timeLimit` is for tests.
    explicit AuthService(std::shared_ptr<platform::SecureStore> store =
                             std::make_shared<platform::ChannelSecureStore>(),
                         std::shared_ptr<const NetworkService> network = NetworkService::standard(),
                         std::shared_ptr<platform::HttpClient> http = nullptr,
                         std::chrono::milliseconds timeLimit = kTimeLimit);

    // The decoded answers (JSON objects) of the authentication endpoints.
    core::Task<Json> signin(std::string deviceUid, std::string email, std::string password) const;
    core::Task<Json> signup(std::string name, std::string email, std::string password,
                            std::string deviceUid) const;
    core::Task<Json> loginByCode(std::string code, std::string deviceUid) const;
    core::Task<Json> sendPasswordResetLink(std::string email) const;
    core::Task<Json> refreshTokens() const;
    // GET /api/me through sendAuthorized; any status is returned.
    core::Task<platform::HttpResponse> authorizedGet() const;

    // Sends one request of the session: `send` with the authorized headers. A 401 is not taken
    // as the end of the session at once (the local clock may think a token valid that the
    // service has let expire): the shared refresh runs first, once, and the request goes again
    // with the renewed token. The session ends (endRefusedSession) only when there is nothing to
    // renew, the refresh is refused, or the renewed token is refused too; the last answer is
    // returned. A refresh that fails otherwise (no internet, a 5xx) keeps the session and is
    // thrown.
    using Sender = std::function<core::Task<platform::HttpResponse>(platform::HttpHeaders)>;
    core::Task<platform::HttpResponse> sendAuthorized(Sender send) const;

    // A token that may be used now, refreshing it when it is about to expire; nullopt when the
    // session is gone (a refused refresh ends it). Other refresh failures are thrown and keep
    // the session. Callers that find the token expired at the same time, in any AuthService of
    // the process, share one refresh. A refusal clears the store only while it still holds the
    // refused refresh token: a session stored meanwhile (another window's refresh, a new
    // sign-in) stays, and its access token is the answer when it may be used.
    core::Task<std::optional<std::string>> validAccessToken() const;
    core::Task<std::optional<std::string>> getAccessToken() const;
    core::Task<std::optional<std::string>> getRefreshToken() const;
    // The stored expiry; nullopt when absent, blank or not a date.
    core::Task<std::optional<std::chrono::system_clock::time_point>> getExpiration() const;
    // The refresh token first: the service spends the old one when it hands out a new pair, so
    // whatever is written before a crash must leave the one it will accept next.
    core::Task<void> setTokens(std::string accessToken,
                               std::chrono::system_clock::time_point expiresAt,
                               std::string refreshToken) const;
    // Ends the session; the selected server stays.
    core::Task<void> clearTokens() const;
    // A 401 answer to a request sent with `sentHeaders` ends the session that request belonged
    // to: clearTokens(), unless the stored access token is no longer the one it carried (a
    // sign-in or refresh finished while it was under way, and that newer session stays).
    core::Task<void> endRefusedSession(platform::HttpHeaders sentHeaders) const;
    core::Task<void> setUser(User user) const;
    // The cached account; an unreadable entry is removed and gives nullopt.
    core::Task<std::optional<User>> getUser() const;

    // The lifetime an authentication answer gives the new access token: the whole minutes of
    // its "expiresInMinutes" value (nullptr when absent or null: kDefaultLifetime); nullopt when
    // the value is not a number. Saturated at plus or minus kLongestLifetime: added to the
    // current time, a huge value would otherwise wrap the expiry around into the past.
    static std::optional<std::chrono::minutes> lifetimeOf(const Json* expiresInMinutes);

    static platform::HttpHeaders _basicHeaders();
    core::Task<platform::HttpHeaders> _authorizedHeaders() const;
    // The basic headers with `token` as the bearer token.
    static platform::HttpHeaders _headersWithToken(const std::string& token);

  private:
    // The stored access token when it may be used now, without a refresh.
    core::Task<std::optional<std::string>> _unexpiredAccessToken() const;
    // A run of the shared refresh, or the run in flight. `refused`: the access token the
    // service has just refused, which is renewed even when the local clock still thinks it
    // valid; nullopt when only its expiry asks for a refresh.
    core::Task<std::optional<std::string>> _sharedRefresh(std::optional<std::string> refused) const;
    // One run of the shared refresh. It holds its own AuthService, since it outlives the caller
    // that started it when that caller goes away.
    static core::Task<std::optional<std::string>> _refreshSession(
        std::shared_ptr<const AuthService> self, std::optional<std::string> refused);
    core::Task<Json> _postRefresh(std::string refreshToken) const;
    core::Task<Json> _postJson(std::string path, Json body, int otherSuccess,
                               std::string unauthorizedFallback,
                               std::string validationFallback) const;
    core::Task<platform::HttpResponse> _executeRequest(platform::HttpRequest request,
                                                       std::string path) const;

    std::shared_ptr<platform::SecureStore> store_;
    std::shared_ptr<const NetworkService> network_;
    std::shared_ptr<platform::HttpClient> http_;
    std::chrono::milliseconds timeLimit_;
};

// A point in time as the expiry entry holds it: local date and time in ISO 8601 extended form,
// without a zone designator, to the microsecond.
std::string localIsoDateTime(std::chrono::system_clock::time_point time);
// Reads that form (a zone designator, if present, is honoured); nullopt for anything else.
std::optional<std::chrono::system_clock::time_point> parseIsoDateTime(std::string_view text);

}  // namespace vorn
