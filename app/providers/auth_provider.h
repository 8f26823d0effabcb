#pragma once

// The sign-in state of the app: whether a user is signed in, who it is, and whether a sign-in
// operation runs. The session itself (tokens, expiry, the cached account) lives in the secure
// key store through AuthService; this object keeps the in-memory view of it and the user's
// choices in the preferences store.
//
// The four user operations (signin, signup, loginByCode, sendPasswordResetLink) never throw for
// a failed request: they give nullopt on success and the sentence to show on failure. While one
// of them runs, another call gives nullopt at once and sends nothing. A session stored without
// the choice to stay signed in does not survive a restart; a session that cannot be checked
// because the service is out of reach is used offline when a token and a cached account exist.
//
// Every operation that waits runs in this object's own task scope and reaches its end whoever
// awaited it: a screen that goes away meanwhile only stops receiving the result, and the loading
// flag and the signed-in state always settle.
#include <memory>
#include <optional>
#include <string>

#include "app/core/change_notifier.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/json.h"
#include "app/model/user.h"

namespace vorn {

class AuthService;
class DeviceIdentityService;
class NetworkService;

namespace platform {
class PreferencesStore;
}

class AuthProvider : public core::ChangeNotifier {
  public:
    // Preferences-store entries, plain values.
    static constexpr char kRememberMeKey[] = "remember_me";
    static constexpr char kCodePromptShownKey[] = "code_prompt_shown";
    // The signed-in user's uuid, which the VPN configuration can use as its client id.
    static constexpr char kUserXrayClientUuidKey[] = "user_xray_client_uuid";

    // Its own AuthService over the app's secure key store, the device identity, the app's
    // preferences store and the standard internet check.
    AuthProvider();
    // `preferences` must outlive this object.
    AuthProvider(std::shared_ptr<const AuthService> auth,
                 std::shared_ptr<const DeviceIdentityService> identity,
                 platform::PreferencesStore& preferences,
                 std::shared_ptr<const NetworkService> network);
    ~AuthProvider();
    AuthProvider(const AuthProvider&) = delete;
    AuthProvider& operator=(const AuthProvider&) = delete;

    // The signed-in account as last known.
    const std::optional<User>& user() const { return user_; }
    bool isAuthenticated() const { return isAuthenticated_; }
    // The user chose to stay signed in across starts.
    bool rememberMe() const { return rememberMe_; }
    // A sign-in, sign-up, code login or reset request runs.
    bool isLoading() const { return isLoading_; }
    // The signed-in user's access token as last read. Never to be logged or shown.
    const std::optional<std::string>& accessToken() const { return accessToken_; }

    // Reads the stored session (loadFromStorage).
    core::Task<void> init();
    // Ends a stored session the user did not choose to keep; otherwise signs in with the stored
    // token (refreshing it when due), offline when the service is out of reach.
    core::Task<void> loadFromStorage();
    // As loadFromStorage, and refreshes the account from the service; true when a user is
    // signed in afterwards. Leaves stored tokens alone when the user did not choose to stay.
    core::Task<bool> tryAutoLogin();

    // `email` is trimmed by the caller; `password` is sent as typed.
    core::Task<std::optional<std::string>> signin(std::string email, std::string password,
                                                  bool rememberMe);
    core::Task<std::optional<std::string>> signup(std::string email, std::string name,
                                                  std::string password);
    core::Task<std::optional<std::string>> loginByCode(std::string code);
    core::Task<std::optional<std::string>> sendPasswordResetLink(std::string email);

    // Ends the session; a running VPN connection is left alone. A store that fails part way is
    // logged, not thrown, and what was done stays done.
    core::Task<void> signout();
    // The account as fetched after a purchase; signs in once it is stored.
    core::Task<void> setUserFromApiData(User user);

    // True while nobody is signed in, until a code login succeeded or the prompt was answered.
    core::Task<bool> shouldShowCodePrompt();
    core::Task<void> markCodePromptShown();

  private:
    core::Task<void> _loadFromStorage();
    core::Task<bool> _tryAutoLogin();
    core::Task<void> _signout();
    core::Task<void> _setUserFromApiData(User user);
    core::Task<std::optional<std::string>> _userOperation(std::string operation,
                                                          core::Task<void> work);
    core::Task<void> _signin(std::string email, std::string password, bool rememberMe);
    core::Task<void> _signup(std::string email, std::string name, std::string password);
    core::Task<void> _loginByCode(std::string code);
    core::Task<void> _sendPasswordResetLink(std::string email);
    core::Task<void> _applyAuthenticationResponse(Json answer, bool isCodeLogin, bool rememberMe);
    // The session as stored, without any check: signed in when a token and an account exist.
    core::Task<bool> _signInOffline();
    // After the service refused the session: signed out unless the store holds a whole session
    // again (access and refresh token), one stored after the refused one was read.
    core::Task<bool> _signOutUnlessASessionIsStored();
    bool _storedRememberMe() const;

    void _clearAuthenticatedState();
    void _beginLoading();
    void _endLoading();

    std::shared_ptr<const AuthService> auth_;
    std::shared_ptr<const DeviceIdentityService> identity_;
    platform::PreferencesStore* preferences_;
    std::shared_ptr<const NetworkService> network_;

    std::optional<User> user_;
    bool isAuthenticated_ = false;
    bool rememberMe_ = false;
    bool isLoading_ = false;
    std::optional<std::string> accessToken_;

    // Last, so the operations it runs end before anything they use goes away.
    core::TaskScope operations_;
};

}  // namespace vorn
