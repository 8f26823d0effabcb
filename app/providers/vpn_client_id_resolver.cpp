/*
 * Tries the id sources in a fixed order and stops at the first non-empty one, running the device
 * registration only when no device id is stored. Registration returns nothing, so its outcome is
 * seen by reading the same preference key again.
 */
#include "app/providers/vpn_client_id_resolver.h"

#include <exception>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/providers/auth_provider.h"
#include "app/services/device_bootstrap_service.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"
#include "app/utils/security_key.h"

namespace vorn {

VpnClientIdResolver::VpnClientIdResolver(platform::PreferencesStore& preferences,
                                         RegisterDevice registerDevice)
    : preferences_(preferences), registerDevice_(std::move(registerDevice)) {}

std::string VpnClientIdResolver::_readClientId(const char* key) const {
    // Stored ids are scrambled, so each read must go through the decoder; an empty result sends
    // the caller on to the next source.
    return SecurityKey().decodeNullable(preferences_.getString(key));
}

core::Task<std::optional<std::string>> VpnClientIdResolver::resolve(
    std::optional<User> currentUser, std::optional<VpnServer> selectedServer) {
    if (std::string id = _readClientId(DeviceBootstrapService::kXrayClientUuidKey); !id.empty()) {
        co_return id;
    }

    std::exception_ptr registrationFailure;
    std::string stackTrace;
    try {
        co_await registerDevice_();
    } catch (...) {
        // Kept for after the handler, where the log call can be awaited; the failure is not
        // rethrown, so the remaining sources still get their turn.
        registrationFailure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (registrationFailure) {
        // Logged as a step of the session controller, which is what asked for the id.
        std::string line = operationFailedLine(
            "VpnProvider", "resolveActiveVpnUuid.deviceBootstrap", registrationFailure, stackTrace);
        co_await AppLogger::log(std::move(line));
    }
    // Read again whether or not the registration failed.
    if (std::string id = _readClientId(DeviceBootstrapService::kXrayClientUuidKey); !id.empty()) {
        co_return id;
    }

    if (std::string id = _readClientId(AuthProvider::kUserXrayClientUuidKey); !id.empty()) {
        co_return id;
    }
    // An account with an empty uuid counts as having none, and the search moves on to the server.
    if (currentUser && !currentUser->uuid.empty()) {
        co_return currentUser->uuid;
    }
    if (selectedServer && !selectedServer->uuid.empty()) {
        co_return selectedServer->uuid;
    }
    co_return std::nullopt;
}

}  // namespace vorn
