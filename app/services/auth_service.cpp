/*
 * Keeps the session in the secure store and puts its token on requests. The object itself holds no
 * token, so instances over the same store see the same session. Sign-in calls only return the
 * server's answer; storing the tokens is a separate setTokens call. sendAuthorized reads the
 * access token, refreshes it when it is missing or near its end, sends, and after a 401 refreshes
 * and sends once more. These refreshes share one process-wide operation. After a refusal the
 * stored session is cleared only if it is still the refused one, so a newer sign-in survives.
 */
#include "app/services/auth_service.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "app/core/clock.h"
#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/core/shared_operation.h"
#include "app/core/text.h"
#include "app/exceptions/api_exception.h"
#include "app/exceptions/error_texts.h"
#include "app/model/json_fields.h"
#include "app/services/rest_transport.h"
#include "app/services/service_json.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {
namespace {

using namespace std::chrono;

constexpr std::string_view kValidationFallback = "Please check the submitted information.";
constexpr std::string_view kForbidden = "You are not allowed to perform this action.";
constexpr std::string_view kTooManyAttempts = "Too many attempts. Please wait and try again.";
constexpr std::string_view kEmptyResponse = "The server returned an empty response.";
constexpr std::string_view kInvalidAuthData = "The server returned invalid authentication data.";

// The status is left out where no single HTTP status explains the failure, such as a missing
// refresh token or an unusable token answer.
ApiException apiError(ApiErrorType type, std::string_view message,
                      std::optional<int> status = std::nullopt) {
    return ApiException(type, std::string(message), status);
}

// The answer is read before its status: an error answer that is empty or not a JSON object is
// reported as malformed, whatever its status.
Json decodeObjectResponse(const platform::HttpResponse& response) {
    const std::string text = response.text();
    if (core::trimmedText(text).empty()) {
        throw apiError(ApiErrorType::malformedResponse, kEmptyResponse, response.statusCode);
    }
    Json object;
    try {
        object = parseJson(text);
    } catch (const JsonSyntaxError&) {
        throw apiError(ApiErrorType::malformedResponse, error_texts::kInvalidResponse,
                       response.statusCode);
    }
    if (!object.is_object()) {
        throw apiError(ApiErrorType::malformedResponse, error_texts::kInvalidResponse,
                       response.statusCode);
    }
    return object;
}

// A 401 has its own fallback because its meaning depends on the endpoint: wrong credentials for a
// sign-in, an expired session for a refresh.
[[noreturn]] void throwForStatus(int status, const Json& object,
                                 std::string_view unauthorizedFallback,
                                 std::string_view validationFallback) {
    switch (status) {
        case 400:
        case 404:
        case 409:
        case 422:
            throw apiError(ApiErrorType::validation, _extractMessage(object, validationFallback),
                           status);
        case 401:
            throw apiError(ApiErrorType::unauthorized,
                           _extractMessage(object, unauthorizedFallback), status);
        case 403:
            // Shares its type with 401, so a refresh answered with 403 also counts as refused in
            // _refreshSession.
            throw apiError(ApiErrorType::unauthorized, _extractMessage(object, kForbidden), status);
        case 408:
        case 504:
            throw apiError(ApiErrorType::timeout, error_texts::kTimeout, status);
        case 429:
            throw apiError(ApiErrorType::validation, kTooManyAttempts, status);
        // Also takes a success code that the endpoint does not accept: a sign-in answered with 201
        // and a JSON object ends here.
        default:
            throw apiError(ApiErrorType::serverUnavailable, error_texts::kSomethingWentWrong,
                           status);
    }
}

// A token of an authentication answer as text, trimmed; "" when absent or null.
std::string tokenText(const Json& answer, std::string_view key) {
    auto value = answer.find(key);
    if (value == answer.end() || value->is_null()) {
        return {};
    }
    // A token of only white space becomes "", which _refreshSession rejects just like an absent
    // one.
    return core::trimmedText(json_fields::textForm(*value));
}

// Lifetime of the token of a refresh answer.
minutes refreshedLifetime(const Json& answer) {
    auto value = answer.find("expiresInMinutes");
    // Absent and null both become nullptr, which gives the default lifetime. A value that is
    // present but yields no number is an error instead, so a broken answer is not given the
    // default.
    std::optional<minutes> lifetime =
        AuthService::lifetimeOf(value == answer.end() || value->is_null() ? nullptr : &*value);
    if (!lifetime) {
        throw apiError(ApiErrorType::malformedResponse, kInvalidAuthData);
    }
    return *lifetime;
}

// The bearer token that headers of ours carry; nullopt when they carry none.
std::optional<std::string> bearerToken(const platform::HttpHeaders& headers) {
    // Only Authorization is looked at, with this exact spelling, since _headersWithToken puts the
    // same token in both of its headers. "Bearer abc" gives "abc".
    constexpr std::string_view kBearer = "Bearer ";
    for (const auto& [name, value] : headers) {
        if (name == "Authorization" && value.starts_with(kBearer)) {
            return value.substr(kBearer.size());
        }
    }
    return std::nullopt;
}

bool isBlank(const std::optional<std::string>& text) {
    return !text || core::trimmedText(*text).empty();
}

// The session is the store's, not an object's: one refresh in flight for the whole process.
core::SharedOperation<std::optional<std::string>>& refreshInFlight() {
    static core::SharedOperation<std::optional<std::string>> operation;
    return operation;
}

// unique_ptr calls the deleter only for a non-null pointer, so a failed parse needs no check here.
struct DateTimeUnref {
    void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

}  // namespace

// Writes local time without a zone offset, in the form that parseIsoDateTime reads back as local
// time.
std::string localIsoDateTime(system_clock::time_point time) {
    const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
    // floor, unlike duration_cast, rounds down for times before 1970 too, so the remainder is
    // never negative: -0.25 s splits into -1 s and 750000 microseconds.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    DateTimePtr local(g_date_time_new_from_unix_local(wholeSeconds.count()));
    // GDateTime is built from whole seconds, so the fraction is added separately; g_date_time_add
    // counts in microseconds. For 1.5 s this adds 500000, written as ".500000".
    DateTimePtr exact(g_date_time_add(local.get(), (sinceEpoch - wholeSeconds).count()));
    core::GCharPtr text(g_date_time_format(exact.get(), "%Y-%m-%dT%H:%M:%S.%f"));
    return text.get();
}

// Blank or unreadable text gives nullopt and never throws; for the token expiry this means that
// the token is treated as expired.
std::optional<system_clock::time_point> parseIsoDateTime(std::string_view text) {
    std::string trimmed = core::trimmedText(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // The zone applies only to text without an offset of its own; an offset or a "Z" in the text
    // takes precedence.
    GTimeZone* local = g_time_zone_new_local();
    DateTimePtr parsed(g_date_time_new_from_iso8601(trimmed.c_str(), local));
    g_time_zone_unref(local);
    if (!parsed) {
        return std::nullopt;
    }
    // g_date_time_to_unix drops the fraction of a second, so the microseconds are added back to
    // keep what localIsoDateTime wrote.
    return system_clock::time_point(seconds(g_date_time_to_unix(parsed.get())) +
                                    microseconds(g_date_time_get_microsecond(parsed.get())));
}

AuthService::AuthService(std::shared_ptr<platform::SecureStore> store,
                         std::shared_ptr<const NetworkService> network,
                         std::shared_ptr<platform::HttpClient> http, milliseconds timeLimit)
    : store_(std::move(store)),
      network_(std::move(network)),
      http_(std::move(http)),
      timeLimit_(timeLimit) {}

// Takes a null pointer for "not given" and returns the default then; nullopt means that a value
// was given but is not a usable number.
std::optional<minutes> AuthService::lifetimeOf(const Json* expiresInMinutes) {
    if (expiresInMinutes == nullptr) {
        return kDefaultLifetime;
    }
    std::int64_t whole = 0;
    if (json_fields::isInteger(*expiresInMinutes)) {
        whole = json_fields::integerValue(*expiresInMinutes);
    } else if (std::optional<double> real = json_fields::realValue(*expiresInMinutes);
               real && !std::isnan(*real)) {
        whole = json_fields::truncateToInteger(*real);
    } else {
        return std::nullopt;
    }
    // Limits the count in both directions before it is added to the current time. Negative
    // lifetimes are let through: they put the expiry in the past, so the next check asks for a
    // refresh.
    return std::clamp(minutes(whole), -kLongestLifetime, kLongestLifetime);
}

platform::HttpHeaders AuthService::_basicHeaders() {
    return {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

// The same token goes out under two header names; bearerToken reads it back from the first.
platform::HttpHeaders AuthService::_headersWithToken(const std::string& token) {
    platform::HttpHeaders headers = _basicHeaders();
    headers.emplace_back("Authorization", "Bearer " + token);
    headers.emplace_back("X-Authorization", "Bearer " + token);
    return headers;
}

// Without a usable token the request still goes out, only without authorization, and the server's
// answer decides. A refresh that fails for reasons other than a refusal throws instead, and
// nothing is sent.
core::Task<platform::HttpHeaders> AuthService::_authorizedHeaders() const {
    std::optional<std::string> token = co_await validAccessToken();
    if (token && !token->empty()) {
        co_return _headersWithToken(*token);
    }
    co_return _basicHeaders();
}

core::Task<platform::HttpResponse> AuthService::_executeRequest(platform::HttpRequest request,
                                                                std::string path) const {
    // Built before `request` is moved away below, and from the path alone, so the label has no
    // host in it.
    std::string label = "AuthService " + request.method + " " + path;
    // With no client given, one is looked up for each request and not kept, so it belongs to the
    // context making the call.
    auto http = http_ ? http_ : platform::httpClientForCurrentContext();
    co_return co_await sendLogged(std::move(http), network_, std::move(request), timeLimit_,
                                  std::move(label));
}

// The flow of the calls that need no token. 200 is accepted in every case, and otherSuccess adds
// one more status; callers with nothing to add pass 200 again.
core::Task<Json> AuthService::_postJson(std::string path, Json body, int otherSuccess,
                                        std::string unauthorizedFallback,
                                        std::string validationFallback) const {
    platform::HttpRequest request{"POST", core::appSettings().apiBaseUrl + path, _basicHeaders(),
                                  jsonText(body)};
    platform::HttpResponse response = co_await _executeRequest(std::move(request), path);
    // Decoded before the status check because throwForStatus takes its messages from the object.
    Json object = decodeObjectResponse(response);
    if (response.statusCode != 200 && response.statusCode != otherSuccess) {
        throwForStatus(response.statusCode, object, unauthorizedFallback, validationFallback);
    }
    co_return object;
}

// The email is trimmed, but the password is sent exactly as given, since spaces may belong to it.
// The device identifier comes first here and last in signup and loginByCode, all as plain strings.
core::Task<Json> AuthService::signin(std::string deviceUid, std::string email,
                                     std::string password) const {
    Json body = Json::object();
    body["email"] = core::trimmedText(email);
    body["password"] = std::move(password);
    body["device_uid"] = std::move(deviceUid);
    return _postJson("/api/login", std::move(body), 200, "The email or password is incorrect.",
                     std::string(kValidationFallback));
}

core::Task<Json> AuthService::signup(std::string name, std::string email, std::string password,
                                     std::string deviceUid) const {
    Json body = Json::object();
    body["name"] = core::trimmedText(name);
    body["email"] = core::trimmedText(email);
    body["password"] = std::move(password);
    body["device_uid"] = std::move(deviceUid);
    return _postJson("/api/signup", std::move(body), 201, std::string(error_texts::kSessionExpired),
                     "Please check the registration information.");
}

core::Task<Json> AuthService::loginByCode(std::string code, std::string deviceUid) const {
    Json body = Json::object();
    body["code"] = core::trimmedText(code);
    body["device_uid"] = std::move(deviceUid);
    return _postJson("/api/login_by_code", std::move(body), 200,
                     "The access code is incorrect or expired.", std::string(kValidationFallback));
}

core::Task<Json> AuthService::sendPasswordResetLink(std::string email) const {
    Json body = Json::object();
    body["email"] = core::trimmedText(email);
    return _postJson("/api/password/email", std::move(body), 200,
                     std::string(error_texts::kSessionExpired),
                     "Failed to send the password reset link.");
}

// Returns the server's answer without storing it, and does not join a refresh under way. A blank
// stored token fails as unauthorized before any request is made.
core::Task<Json> AuthService::refreshTokens() const {
    std::optional<std::string> refreshToken = co_await getRefreshToken();
    if (isBlank(refreshToken)) {
        throw apiError(ApiErrorType::unauthorized, error_texts::kSessionExpired);
    }
    co_return co_await _postRefresh(std::move(*refreshToken));
}

core::Task<Json> AuthService::_postRefresh(std::string refreshToken) const {
    Json body = Json::object();
    body["refresh_token"] = std::move(refreshToken);
    co_return co_await _postJson("/api/refresh", std::move(body), 200,
                                 std::string(error_texts::kSessionExpired),
                                 std::string(kValidationFallback));
}

// Gives the token only while the clock is before the expiry minus kRefreshMargin, so that it does
// not run out on its way to the server. A missing or unreadable expiry counts as expired.
core::Task<std::optional<std::string>> AuthService::_unexpiredAccessToken() const {
    std::optional<std::string> token = co_await getAccessToken();
    std::optional<system_clock::time_point> expiry = co_await getExpiration();
    if (token && !token->empty() && expiry &&
        core::currentClock().wallNow() < *expiry - kRefreshMargin) {
        co_return token;
    }
    co_return std::nullopt;
}

// Returns nullopt when there is no refresh token or the server refused it; other refresh failures,
// such as a time-out, are thrown to the caller.
core::Task<std::optional<std::string>> AuthService::validAccessToken() const {
    std::optional<std::string> token = co_await _unexpiredAccessToken();
    if (token) {
        co_return token;
    }
    std::optional<std::string> refreshed = co_await _sharedRefresh(std::nullopt);
    co_return refreshed;
}

// `refused` is the token that a 401 has just turned down, or nullopt when the refresh is due to
// expiry alone.
core::Task<std::optional<std::string>> AuthService::_sharedRefresh(
    std::optional<std::string> refused) const {
    // The operation may be shared with other callers, so it works on its own copy of the service
    // and does not depend on the object that happened to start it.
    auto start = [self = std::make_shared<const AuthService>(*this), refused] {
        return _refreshSession(self, refused);
    };
    std::optional<std::string> refreshed = co_await refreshInFlight().run(start);
    co_return refreshed;
}

// Static and given `self` by value, so the coroutine frame keeps the service alive through every
// suspension.
core::Task<std::optional<std::string>> AuthService::_refreshSession(
    std::shared_ptr<const AuthService> self, std::optional<std::string> refused) {
    // A caller that read the expired (or refused) token just before the previous run stored a
    // new one.
    std::optional<std::string> current = co_await self->_unexpiredAccessToken();
    // With "A" refused and "B" stored, "B" is returned without a request; with "A" still stored,
    // the refresh goes on although its expiry looks fine. When nothing was refused, any unexpired
    // token is enough.
    if (current && current != refused) {
        co_return current;
    }
    std::optional<std::string> refreshToken = co_await self->getRefreshToken();
    if (isBlank(refreshToken)) {
        co_return std::nullopt;
    }
    try {
        // The token is copied, not moved, because it is compared with the stored one after a
        // refusal.
        Json answer = co_await self->_postRefresh(*refreshToken);
        std::string access = tokenText(answer, "accessToken");
        std::string refresh = tokenText(answer, "refreshToken");
        minutes lifetime = refreshedLifetime(answer);
        // The lifetime and both tokens are checked before anything is written, so a malformed
        // answer leaves the stored session as it was.
        if (access.empty() || refresh.empty()) {
            throw apiError(ApiErrorType::malformedResponse, kInvalidAuthData);
        }
        co_await self->setTokens(access, core::currentClock().wallNow() + lifetime,
                                 std::move(refresh));
        co_return access;
    } catch (const ApiException& error) {
        // A time-out or server error says nothing about the session, so it is passed on and the
        // tokens stay for a later try. Only a refusal continues below, outside the handler, where
        // co_await is allowed again.
        if (error.type() != ApiErrorType::unauthorized) {
            throw;
        }
    }
    // Refused. Only the refused session ends: another window's refresh or a new sign-in may have
    // stored a newer refresh token while this request was under way.
    std::optional<std::string> stored = co_await self->getRefreshToken();
    // If "R1" was refused and the store still holds "R1", the session is over. If it now holds
    // "R2", the tokens stay and the access token stored with it is used, provided it has not
    // expired.
    if (isBlank(stored) || *stored == *refreshToken) {
        co_await self->clearTokens();
        co_return std::nullopt;
    }
    std::optional<std::string> newer = co_await self->_unexpiredAccessToken();
    co_return newer;
}

// Fails as unauthorized without sending anything when there is no session, where sendAuthorized
// alone would send the request without a token. The sender captures `this`, so the service must
// outlive the returned task.
core::Task<platform::HttpResponse> AuthService::authorizedGet() const {
    std::optional<std::string> token = co_await validAccessToken();
    if (!token || token->empty()) {
        throw apiError(ApiErrorType::unauthorized, error_texts::kSessionExpired);
    }
    // Not a coroutine: the task it returns owns its own copies.
    Sender send = [this](platform::HttpHeaders headers) {
        return _executeRequest(
            {"GET", core::appSettings().apiBaseUrl + "/api/me", std::move(headers), std::nullopt},
            "/api/me");
    };
    platform::HttpResponse response = co_await sendAuthorized(std::move(send));
    co_return response;
}

// Runs `send` once or twice, so it must be repeatable. A final 401 is returned as a response, not
// thrown; turning it into an error is left to the caller.
core::Task<platform::HttpResponse> AuthService::sendAuthorized(Sender send) const {
    platform::HttpHeaders headers = co_await _authorizedHeaders();
    platform::HttpResponse response = co_await send(headers);
    if (response.statusCode != 401) {
        co_return response;
    }
    const std::optional<std::string> refused = bearerToken(headers);
    std::optional<std::string> renewed;
    // A request that carried no token has nothing to renew. If the refresh itself throws, that
    // error replaces the 401 and the session is kept.
    if (refused) {
        renewed = co_await _sharedRefresh(refused);
    }
    // The refresh can hand back the refused token, for example when this call joined a run started
    // for an expiry check that found the token still unexpired. Sending it again would only repeat
    // the 401.
    if (!renewed || renewed == refused) {
        co_await endRefusedSession(std::move(headers));
        co_return response;
    }
    platform::HttpHeaders again = _headersWithToken(*renewed);
    platform::HttpResponse retried = co_await send(again);
    // The second refusal concerns the renewed token, so `again` is passed on and not the first
    // headers.
    if (retried.statusCode == 401) {
        co_await endRefusedSession(std::move(again));
    }
    co_return retried;
}

core::Task<std::optional<std::string>> AuthService::getAccessToken() const {
    return store_->read(kAccessTokenKey);
}

core::Task<std::optional<std::string>> AuthService::getRefreshToken() const {
    return store_->read(kRefreshTokenKey);
}

core::Task<std::optional<system_clock::time_point>> AuthService::getExpiration() const {
    // An absent entry and an unreadable one both give nullopt; _unexpiredAccessToken then asks for
    // a refresh.
    std::optional<std::string> stored = co_await store_->read(kExpiresAtKey);
    if (!stored) {
        co_return std::nullopt;
    }
    co_return parseIsoDateTime(*stored);
}

// The order covers a write that fails part-way. The refresh token goes first, so a new one is not
// lost behind its access token, and the expiry goes last, so the new lifetime is never paired with
// the old access token.
core::Task<void> AuthService::setTokens(std::string accessToken, system_clock::time_point expiresAt,
                                        std::string refreshToken) const {
    co_await store_->write(kRefreshTokenKey, std::move(refreshToken));
    co_await store_->write(kAccessTokenKey, std::move(accessToken));
    co_await store_->write(kExpiresAtKey, localIsoDateTime(expiresAt));
}

// The access token goes first: if a later removal fails, _unexpiredAccessToken already finds no
// token to hand out. The cached user belongs to the session and goes with it.
core::Task<void> AuthService::clearTokens() const {
    co_await store_->remove(kAccessTokenKey);
    co_await store_->remove(kRefreshTokenKey);
    co_await store_->remove(kExpiresAtKey);
    co_await store_->remove(kUserKey);
}

// Clears the session only if the store still holds the token that was sent. If "A" was refused and
// "B" has been stored since, nothing is removed.
core::Task<void> AuthService::endRefusedSession(platform::HttpHeaders sentHeaders) const {
    const std::optional<std::string> sentToken = bearerToken(sentHeaders);
    std::optional<std::string> stored = co_await getAccessToken();
    // A blank entry is made equal to no entry, so that it matches a request sent without a token.
    if (isBlank(stored)) {
        stored.reset();
    }
    if (stored == sentToken) {
        co_await clearTokens();
    }
}

core::Task<void> AuthService::setUser(User user) const {
    co_await store_->write(kUserKey, jsonText(toJson(user)));
}

// Gives nullopt for a missing, blank or unusable entry, and removes the unusable one. A failure of
// the store itself is not caught.
core::Task<std::optional<User>> AuthService::getUser() const {
    std::optional<std::string> stored = co_await store_->read(kUserKey);
    if (isBlank(stored)) {
        co_return std::nullopt;
    }
    // Carries the exception out of the handler, where the log line cannot be awaited. A value that
    // is valid JSON but no object leaves it empty and is removed without a log line.
    std::exception_ptr failure;
    try {
        Json cached = parseJson(*stored);
        if (cached.is_object()) {
            co_return userFromJson(cached);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await AppLogger::log("AuthService.getUser invalid cached user: " +
                                describeFailure(failure, core::currentStackTrace()));
    }
    co_await store_->remove(kUserKey);
    co_return std::nullopt;
}

}  // namespace vorn
