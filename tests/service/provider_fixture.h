#pragma once

// Shared by the tests of the app-wide state objects: the REST fixture (the test service as the
// base URL, the session in a real gnome-keyring, a fake internet check, and the scan of every
// logged or printed line for secrets), plus the preferences in a temporary file holding a device
// identifier that carries "SECRET" too, so an unmasked device id in a line fails the test.
#include <chrono>
#include <memory>
#include <optional>

#include "app/core/task_scope.h"
#include "app/platform/preferences_store.h"
#include "app/services/api_service.h"
#include "app/services/device_identity_service.h"
#include "tests/service/rest_fixture.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/temp_folder.h"

namespace vorn::rest_testing {

using test_service::runLoopFor;
using test_service::runLoopUntil;

inline constexpr const char* kDeviceUid = "device-SECRET-0001";
// The account's uuid serves as a VPN client id.
inline constexpr const char* kClientUuid = "client-SECRET-0001";

class ProviderTest : public RestTest {
  protected:
    void SetUp() override {
        RestTest::SetUp();
        preferences.setString(DeviceIdentityService::kDeviceUidKey, kDeviceUid);
    }

    // A session whose access token needs no refresh before `expiresAt`.
    void storeSession(std::chrono::system_clock::time_point expiresAt, const User& user) {
        runTask(auth->setTokens(kAccessToken, expiresAt, kRefreshToken));
        runTask(auth->setUser(user));
    }

    std::shared_ptr<const ApiService> apiServiceWith(
        std::shared_ptr<const NetworkService> network) {
        return std::make_shared<const ApiService>(
            std::make_shared<ApiClient>(std::make_shared<platform::SoupHttpClient>(), network),
            auth, store);
    }
    std::shared_ptr<const AuthService> authWith(std::shared_ptr<const NetworkService> network) {
        return std::make_shared<const AuthService>(store, std::move(network),
                                                   std::make_shared<platform::SoupHttpClient>());
    }

    // Starts `task` now without waiting for it; the result is there once it has finished.
    template <class T>
    std::shared_ptr<std::optional<T>> startNow(core::Task<T> task) {
        auto result = std::make_shared<std::optional<T>>();
        scope.spawn(deliver(std::move(task), result));
        return result;
    }
    std::shared_ptr<bool> startNow(core::Task<void> task) {
        auto finished = std::make_shared<bool>(false);
        scope.spawn(markFinished(std::move(task), finished));
        return finished;
    }

    platform::TempFolder folder;
    platform::PreferencesStore preferences{folder.path() / "preferences.json"};
    std::shared_ptr<const AuthService> auth = authWith(online);
    std::shared_ptr<const NetworkService> offline = test_support::networkWithInternet(false);
    std::shared_ptr<const DeviceIdentityService> identity =
        std::make_shared<const DeviceIdentityService>(preferences,
                                                      std::vector<std::filesystem::path>{});

  private:
    template <class T>
    static core::Task<void> deliver(core::Task<T> task, std::shared_ptr<std::optional<T>> out) {
        out->emplace(co_await std::move(task));
    }
    static core::Task<void> markFinished(core::Task<void> task, std::shared_ptr<bool> finished) {
        co_await std::move(task);
        *finished = true;
    }

    core::TaskScope scope;
};

}  // namespace vorn::rest_testing
