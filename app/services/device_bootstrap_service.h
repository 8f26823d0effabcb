#pragma once

// Registers this device with the service and keeps what it hands back: the VPN client identifier
// and the Xray user label (both scrambled in the preferences store), and how far the
// registration got. A device that is fully registered and has both credentials is not
// registered again; every other call registers. At most one registration runs in the whole app:
// callers that arrive while one is in flight share it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/task.h"
#include "app/model/json.h"
#include "app/platform/preferences_store.h"
#include "app/services/api_service.h"
#include "app/services/device_identity_service.h"

namespace vorn {

enum class DeviceRegistrationStatus { notDone, partial, full };

// "notDone", "partial", "full": the value names, as log lines show them.
std::string_view toString(DeviceRegistrationStatus status);

class DeviceBootstrapService {
  public:
    static constexpr char kStatusKey[] = "device_registration_status";
    static constexpr char kRegisteredKey[] = "is_device_registered";
    static constexpr char kXrayClientUuidKey[] = "device_xray_client_uuid";
    static constexpr char kXrayEmailKey[] = "device_xray_email";
    static constexpr char kServerDeviceUidKey[] = "server_device_uid";
    static constexpr char kServerDeviceUidSourceKey[] = "server_device_uid_source";

    explicit DeviceBootstrapService(
        std::shared_ptr<const ApiService> api = std::make_shared<ApiService>(),
        std::shared_ptr<const DeviceIdentityService> identity =
            std::make_shared<DeviceIdentityService>(),
        platform::PreferencesStore& preferences = platform::PreferencesStore::shared());

    // Fails with an ApiException when the registration fails; an incomplete registration is no
    // failure.
    core::Task<void> registerDeviceIfNeeded() const;

    // The credentials were handed to the account signed in when they came: a sign-in forgets
    // them, so that the next registration asks for the account signed in now.
    static void forgetRegistration(platform::PreferencesStore& preferences);

    // What a registration works with; defined beside the registration steps.
    struct Parts;

  private:
    std::shared_ptr<const Parts> parts_;
};

// The status an answer of the registration endpoint gives, with the device id read from it.
DeviceRegistrationStatus _parseRegistrationStatus(const Json& answer,
                                                  std::optional<std::int64_t> deviceId);

}  // namespace vorn
