/*
 * Moves the sign-in state between the service's answers, the stored session and the fields that
 * screens read. Session operations and user requests run private coroutines through
 * operations_.runToEnd; the four user requests also pass through _userOperation, which admits one
 * at a time and turns a failure into a message. Successful sign-ins meet in
 * _applyAuthenticationResponse, which checks the answer, writes the store and preferences, and
 * changes the fields last. When a stored session is restored, the choice to stay signed in is read
 * first, then the token; a missing token and an exception take different fallbacks. The session
 * helpers leave notifyListeners to their callers.
 */
#include "app/providers/auth_provider.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "app/core/clock.h"
#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/model/auth_response.h"
#include "app/model/json_fields.h"
#include "app/platform/preferences_store.h"
#include "app/providers/failure_report.h"
#include "app/services/auth_service.h"
#include "app/services/device_bootstrap_service.h"
#include "app/services/device_identity_service.h"
#include "app/services/network_service.h"
#include "app/services/service_json.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {
namespace {

constexpr char kClassName[] = "AuthProvider";

core::Task<void> logFailure(std::string operation, std::exception_ptr error,
                            std::string stackTrace) {
    co_await AppLogger::log(operationFailedLine(kClassName, operation, error, stackTrace));
}

// Lifetime of the new access token in whole minutes; the service's default when it gives none.
std::chrono::minutes tokenLifetime(const json_fields::FieldReader& answer) {
    constexpr char kKey[] = "expiresInMinutes";
    if (const auto lifetime = AuthService::lifetimeOf(answer.find(kKey))) {
        return *lifetime;
    }
    // Reached when lifetimeOf gives no value. The caller asks for the lifetime before it stores
    // anything, so a bad answer leaves the old session untouched.
    answer.fail(kKey, "a number");
}

}  // namespace

AuthProvider::AuthProvider()
    : AuthProvider(std::make_shared<const AuthService>(),
                   std::make_shared<const DeviceIdentityService>(),
                   platform::PreferencesStore::shared(), NetworkService::standard()) {}

AuthProvider::AuthProvider(std::shared_ptr<const AuthService> auth,
                           std::shared_ptr<const DeviceIdentityService> identity,
                           platform::PreferencesStore& preferences,
                           std::shared_ptr<const NetworkService> network)
    : auth_(std::move(auth)),
      identity_(std::move(identity)),
      preferences_(&preferences),
      network_(std::move(network)) {}

AuthProvider::~AuthProvider() = default;

// Resets only the fields in memory. Stored tokens, preferences and rememberMe_ stay as they are,
// and the caller notifies the listeners once its own changes are complete.
void AuthProvider::_clearAuthenticatedState() {
    accessToken_.reset();
    user_.reset();
    isAuthenticated_ = false;
}

void AuthProvider::_beginLoading() {
    isLoading_ = true;
    notifyListeners();
}

void AuthProvider::_endLoading() {
    isLoading_ = false;
    notifyListeners();
}

bool AuthProvider::_storedRememberMe() const {
    // An absent entry counts as false, so a session is kept across starts only after an explicit
    // true was stored.
    return preferences_->getBool(kRememberMeKey).value_or(false);
}

core::Task<void> AuthProvider::init() {
    return loadFromStorage();
}

core::Task<void> AuthProvider::loadFromStorage() {
    return operations_.runToEnd(_loadFromStorage());
}

core::Task<bool> AuthProvider::tryAutoLogin() {
    return operations_.runToEnd(_tryAutoLogin());
}

core::Task<void> AuthProvider::signout() {
    return operations_.runToEnd(_signout());
}

core::Task<void> AuthProvider::setUserFromApiData(User user) {
    return operations_.runToEnd(_setUserFromApiData(std::move(user)));
}

core::Task<bool> AuthProvider::_signInOffline() {
    const std::optional<std::string> token = co_await auth_->getAccessToken();
    std::optional<User> cached = co_await auth_->getUser();
    // Both parts are needed: a token without a cached account, or an account without a token, ends
    // as signed out. The token's expiry is not looked at, because this path serves the case where
    // the check itself failed.
    if (token && !token->empty() && cached) {
        accessToken_ = token;
        user_ = std::move(cached);
        isAuthenticated_ = true;
        co_return true;
    }
    _clearAuthenticatedState();
    co_return false;
}

core::Task<bool> AuthProvider::_signOutUnlessASessionIsStored() {
    // Another window's refresh or a sign-in may have stored a newer session while the refused
    // request was under way; the store, not the refusal, says whether the user is signed out.
    const std::optional<std::string> access = co_await auth_->getAccessToken();
    const std::optional<std::string> refresh = co_await auth_->getRefreshToken();
    const auto present = [](const std::optional<std::string>& token) {
        // A token of white space only counts as missing, so such an entry cannot keep the user
        // signed in.
        return token && !core::trimmedText(*token).empty();
    };
    if (!present(access) || !present(refresh)) {
        _clearAuthenticatedState();
        co_return false;
    }
    // An account already in memory is kept; the store is asked only when there is none. user_ may
    // still be empty afterwards, since the result depends on the two tokens alone.
    if (!user_) {
        user_ = co_await auth_->getUser();
    }
    accessToken_ = access;
    isAuthenticated_ = true;
    co_return true;
}

core::Task<void> AuthProvider::_loadFromStorage() {
    rememberMe_ = _storedRememberMe();
    if (!rememberMe_) {
        // This is where the two restore paths differ: here the stored tokens are removed, while
        // _tryAutoLogin clears only the fields in memory.
        co_await auth_->clearTokens();
        _clearAuthenticatedState();
        notifyListeners();
        co_return;
    }
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        const std::optional<std::string> token = co_await auth_->validAccessToken();
        if (token && !token->empty()) {
            std::optional<User> cached = co_await auth_->getUser();
            accessToken_ = token;
            user_ = std::move(cached);
            isAuthenticated_ = true;
        } else {
            // No token and no exception means that there is no usable session, which is not the
            // same as being unable to check it. The store is read again before the user is signed
            // out.
            co_await _signOutUnlessASessionIsStored();
        }
    } catch (...) {
        // The exception is kept and handled after the block because C++ does not allow co_await
        // inside a catch handler. The other operations here follow the same pattern.
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await logFailure("loadFromStorage", failure, std::move(stackTrace));
        co_await _signInOffline();
    }
    notifyListeners();
}

core::Task<bool> AuthProvider::_tryAutoLogin() {
    rememberMe_ = _storedRememberMe();
    if (!rememberMe_) {
        _clearAuthenticatedState();
        notifyListeners();
        co_return false;
    }
    bool hasToken = false;
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        const std::optional<std::string> token = co_await auth_->validAccessToken();
        hasToken = token && !token->empty();
        if (hasToken) {
            // These fields are set before the account is read. If getUser throws, _signInOffline
            // decides again and either sets them anew or clears them.
            accessToken_ = token;
            isAuthenticated_ = true;
            user_ = co_await auth_->getUser();
        }
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await logFailure("tryAutoLogin", failure, std::move(stackTrace));
        // The result is held so that listeners hear of the settled state before the caller gets
        // its answer.
        const bool signedIn = co_await _signInOffline();
        notifyListeners();
        co_return signedIn;
    }
    if (!hasToken) {
        const bool signedIn = co_await _signOutUnlessASessionIsStored();
        notifyListeners();
        co_return signedIn;
    }

    // The cached account stays whenever the service cannot give a fresh one.
    bool sessionRefused = false;
    // From here on the user is already signed in, and only a 401 can change that. A 503, for
    // example, matches neither branch, so the cached account stays and the result is true.
    try {
        const platform::HttpResponse response = co_await auth_->authorizedGet();
        if (response.statusCode == 200) {
            // The request may have renewed the session on its way (a 401 that the refresh
            // answered).
            const std::optional<std::string> current = co_await auth_->getAccessToken();
            if (current && !current->empty()) {
                accessToken_ = current;
            }
            const Json account = parseJson(response.text());
            // Valid JSON that is not an object is ignored, while a parse error goes to the catch
            // below. In both cases the cached account remains in user_.
            if (account.is_object()) {
                user_ = userFromJson(account);
                // user_ is replaced before the write, so a store failure here still leaves the
                // fresh account in memory for this run.
                co_await auth_->setUser(*user_);
            }
        } else if (response.statusCode == 401) {
            sessionRefused = true;
        }
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    // failure can only come from the account request here, as an earlier one has already returned.
    // It is logged and does not change the sign-in result.
    if (failure) {
        std::string line = std::string(kClassName) + ".tryAutoLogin user refresh failed: " +
                           describeFailure(failure, stackTrace);
        co_await AppLogger::log(std::move(line));
    }
    if (sessionRefused) {
        // authorizedGet has already removed the refused session from the store.
        const bool signedIn = co_await _signOutUnlessASessionIsStored();
        notifyListeners();
        co_return signedIn;
    }
    notifyListeners();
    co_return true;
}

core::Task<std::optional<std::string>> AuthProvider::_userOperation(std::string operation,
                                                                    core::Task<void> work) {
    // No suspension lies between this test and _beginLoading, so a second call cannot slip in
    // between them. Returning without awaiting work is what keeps the second call from sending its
    // request.
    if (isLoading_) {
        co_return std::nullopt;
    }
    _beginLoading();
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (!failure) {
        _endLoading();
        co_return std::nullopt;
    }
    std::string message;
    try {
        // isLoading_ stays true while the message is prepared, so no new operation can start
        // before this one has its result.
        message = co_await reportFailure(kClassName, std::move(operation), failure,
                                         std::move(stackTrace), network_);
    } catch (...) {
        // The flag must fall even when the reporting throws; otherwise every later user operation
        // would return at the guard above.
        _endLoading();
        throw;
    }
    _endLoading();
    co_return message;
}

core::Task<std::optional<std::string>> AuthProvider::signin(std::string email, std::string password,
                                                            bool rememberMe) {
    return operations_.runToEnd(
        _userOperation("signin", _signin(std::move(email), std::move(password), rememberMe)));
}

core::Task<std::optional<std::string>> AuthProvider::signup(std::string email, std::string name,
                                                            std::string password) {
    return operations_.runToEnd(
        _userOperation("signup", _signup(std::move(email), std::move(name), std::move(password))));
}

core::Task<std::optional<std::string>> AuthProvider::loginByCode(std::string code) {
    return operations_.runToEnd(_userOperation("loginByCode", _loginByCode(std::move(code))));
}

core::Task<std::optional<std::string>> AuthProvider::sendPasswordResetLink(std::string email) {
    return operations_.runToEnd(
        _userOperation("sendPasswordResetLink", _sendPasswordResetLink(std::move(email))));
}

core::Task<void> AuthProvider::_signin(std::string email, std::string password, bool rememberMe) {
    // The device uid comes first, so a failure to get it ends the operation before any credentials
    // are sent.
    const DeviceIdentityResult device = co_await identity_->getOrCreateDeviceUid();
    Json answer = co_await auth_->signin(device.deviceUid, std::move(email), std::move(password));
    co_await _applyAuthenticationResponse(std::move(answer), false, rememberMe);
}

core::Task<void> AuthProvider::_signup(std::string email, std::string name, std::string password) {
    const DeviceIdentityResult device = co_await identity_->getOrCreateDeviceUid();
    // The name goes before the email here, the reverse of this method's own parameters. Both are
    // strings, so the compiler would not notice a swap.
    Json answer = co_await auth_->signup(std::move(name), std::move(email), std::move(password),
                                         device.deviceUid);
    // Sign-up and code login offer no choice to the user and pass true for rememberMe, so their
    // sessions survive a restart.
    co_await _applyAuthenticationResponse(std::move(answer), false, true);
}

core::Task<void> AuthProvider::_loginByCode(std::string code) {
    const DeviceIdentityResult device = co_await identity_->getOrCreateDeviceUid();
    Json answer = co_await auth_->loginByCode(std::move(code), device.deviceUid);
    co_await _applyAuthenticationResponse(std::move(answer), true, true);
}

core::Task<void> AuthProvider::_sendPasswordResetLink(std::string email) {
    // This request trims the address itself and touches neither the session nor the stored
    // choices.
    co_await auth_->sendPasswordResetLink(core::trimmedText(email));
}

// Everything is read and checked before the first write, so an answer with a missing token or
// unreadable fields throws while the previous session is still whole. There is no notification
// here: _userOperation sends it through _endLoading.
core::Task<void> AuthProvider::_applyAuthenticationResponse(Json answer, bool isCodeLogin,
                                                            bool rememberMe) {
    const json_fields::FieldReader reader(answer, "AuthResponse");
    const std::string access = core::trimmedText(reader.textFormOrEmpty("accessToken"));
    const std::string refresh = core::trimmedText(reader.textFormOrEmpty("refreshToken"));
    const std::chrono::minutes lifetime = tokenLifetime(reader);
    if (access.empty() || refresh.empty()) {
        throw std::runtime_error("Authentication response has missing tokens.");
    }
    const User user = authResponseFromJson(answer).user;

    // The service gives a duration, but the store gets a point in time: 60 minutes received at
    // 12:00 is stored as 13:00.
    co_await auth_->setTokens(access, core::currentClock().wallNow() + lifetime, refresh);
    co_await auth_->setUser(user);

    preferences_->setBool(kRememberMeKey, rememberMe);
    // The flag is only ever set to true. A sign-in by password leaves it as it was instead of
    // writing false.
    if (isCodeLogin) {
        preferences_->setBool(kCodePromptShownKey, true);
    }
    preferences_->setString(kUserXrayClientUuidKey, user.uuid);
    DeviceBootstrapService::forgetRegistration(*preferences_);

    // The fields change after the last write, so a store that throws above does not make the app
    // look signed in with the new account.
    rememberMe_ = rememberMe;
    accessToken_ = access;
    user_ = user;
    isAuthenticated_ = true;
}

core::Task<void> AuthProvider::_signout() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        // The tokens go first and the fields last. If clearTokens throws, the remembered choice
        // and the signed-in fields all stay as they were, and listeners are still notified below.
        co_await auth_->clearTokens();
        preferences_->setBool(kRememberMeKey, false);
        preferences_->remove(kUserXrayClientUuidKey);
        rememberMe_ = false;
        _clearAuthenticatedState();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await logFailure("signout", failure, std::move(stackTrace));
    }
    notifyListeners();
}

core::Task<void> AuthProvider::_setUserFromApiData(User user) {
    // This is a copy, because user is moved into the store call below. The new account shows even
    // if storing it fails, but isAuthenticated_ turns true only after the write succeeded.
    user_ = user;
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await auth_->setUser(std::move(user));
        isAuthenticated_ = true;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await logFailure("setUserFromApiData", failure, std::move(stackTrace));
    }
    notifyListeners();
}

core::Task<bool> AuthProvider::shouldShowCodePrompt() {
    if (preferences_->getBool(kCodePromptShownKey).value_or(false)) {
        co_return false;
    }
    // Being signed in hides the prompt without marking it as shown, so it can appear again after a
    // sign-out.
    co_return !isAuthenticated_;
}

core::Task<void> AuthProvider::markCodePromptShown() {
    preferences_->setBool(kCodePromptShownKey, true);
    co_return;
}

}  // namespace vorn
