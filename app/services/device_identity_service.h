#pragma once

// The stable device identifier that every device-related request carries. Derived once from the
// Linux machine identity (SHA-256 of "linux:" + the identity in lower case), or from a random
// fallback when the machine has none, and kept scrambled in the preferences store.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/task.h"
#include "app/platform/preferences_store.h"
#include "app/utils/security_key.h"

namespace vorn {

struct DeviceIdentityResult {
    std::string deviceUid;
    // "linux_machine_id", "fallback_local_uuid", "unknown", "cached" or the source stored earlier.
    std::string source;
    std::string platform = "linux";

    bool operator==(const DeviceIdentityResult&) const = default;
};

class DeviceIdentityService {
  public:
    static constexpr char kDeviceUidKey[] = "device_uid";
    static constexpr char kDeviceUidSourceKey[] = "device_uid_source";
    static constexpr char kNativeDeviceIdKey[] = "native_device_id";

    // Where the machine identity is read from, in this order.
    static std::vector<std::filesystem::path> machineIdFiles();

    // The app's preferences store and key; tests give their own store and machine-id files.
    explicit DeviceIdentityService(
        platform::PreferencesStore& preferences = platform::PreferencesStore::shared(),
        std::vector<std::filesystem::path> machineIdPaths = machineIdFiles());

    // Never fails for lack of a machine identity; failures of the preferences store reach the
    // caller.
    core::Task<DeviceIdentityResult> getOrCreateDeviceUid() const;

  private:
    struct NativeId {
        std::string id;
        std::string source;
    };

    std::optional<NativeId> _getNativeDeviceId() const;
    std::optional<std::string> _tryReadLinuxMachineId() const;

    platform::PreferencesStore& preferences_;
    std::vector<std::filesystem::path> machineIdPaths_;
};

// "linux:" + `id` trimmed and in lower case.
std::string _normalizeNativeId(std::string_view id);
// SHA-256 of the UTF-8 bytes as 64 lowercase hexadecimal characters.
std::string _sha256(std::string_view text);
// "fallback_" + 32 bytes of the system's secure random generator as lowercase hexadecimal.
std::string _generateFallbackDeviceUid();

}  // namespace vorn
