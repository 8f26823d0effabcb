#include "app/services/device_bootstrap_service.h"

#include <glib.h>

#include <cmath>
#include <exception>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/shared_operation.h"
#include "app/core/text.h"
#include "app/exceptions/api_exception.h"
#include "app/model/json_fields.h"
#include "app/services/service_json.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"
#include "app/utils/log_masking.h"
#include "app/utils/security_key.h"

namespace vorn {

// Everything a registration needs, shared with the registration in flight so that it can
// outlive the service object that started it.
struct DeviceBootstrapService::Parts {
    std::shared_ptr<const ApiService> api;
    std::shared_ptr<const DeviceIdentityService> identity;
    // Not owned. Sharing Parts does not keep the store alive, so the store has to outlive every
    // registration still running.
    platform::PreferencesStore* preferences;
};

namespace {

using Service = DeviceBootstrapService;

// These words are both the stored form and what the registration_status of an answer is compared
// with, so changing one affects the reading of both. The log names from toString are separate:
// notDone there, not_done here.
const char* kNotDoneText = "not_done";
const char* kPartialText = "partial";
const char* kFullText = "full";

std::optional<DeviceRegistrationStatus> statusFromText(std::string_view text) {
    if (text == kFullText) {
        return DeviceRegistrationStatus::full;
    }
    if (text == kPartialText) {
        return DeviceRegistrationStatus::partial;
    }
    if (text == kNotDoneText) {
        return DeviceRegistrationStatus::notDone;
    }
    return std::nullopt;
}

const char* storedText(DeviceRegistrationStatus status) {
    switch (status) {
        case DeviceRegistrationStatus::full:
            return kFullText;
        case DeviceRegistrationStatus::partial:
            return kPartialText;
        case DeviceRegistrationStatus::notDone:
            return kNotDoneText;
    }
    // Reached only by a value outside the enum. Such a value is stored as not done, which leads to
    // another registration.
    return kNotDoneText;
}

const char* flag(bool value) {
    return value ? "true" : "false";
}

std::string readScrambled(const platform::PreferencesStore& preferences, const char* key) {
    return SecurityKey().decodeNullable(preferences.getString(key));
}

DeviceRegistrationStatus _readRegistrationStatus(const platform::PreferencesStore& preferences) {
    // An absent or unknown status text leaves the decision to the plain flag. Even a true flag
    // gives only partial, so the flag alone cannot skip a registration.
    if (auto status = statusFromText(readScrambled(preferences, Service::kStatusKey))) {
        return *status;
    }
    return preferences.getBool(Service::kRegisteredKey).value_or(false)
               ? DeviceRegistrationStatus::partial
               : DeviceRegistrationStatus::notDone;
}

void _saveRegistrationStatus(platform::PreferencesStore& preferences,
                             DeviceRegistrationStatus status) {
    preferences.setString(Service::kStatusKey, SecurityKey().encodeWithKey(storedText(status)));
    // The flag is true for full alone: a partial registration is stored as the text "partial" with
    // the flag false.
    preferences.setBool(Service::kRegisteredKey, status == DeviceRegistrationStatus::full);
}

// The objects of the answer where a field may stand, in the order they are tried.
std::vector<const Json*> placesOf(const Json& answer, std::initializer_list<const char*> nested) {
    // The top level comes first, and nested keys that are absent or not objects are passed over.
    // The pointers lead into the answer, which has to outlive the list.
    std::vector<const Json*> places{&answer};
    for (const char* key : nested) {
        auto found = answer.find(key);
        if (found != answer.end() && found->is_object()) {
            places.push_back(&*found);
        }
    }
    return places;
}

// Numbers are tried before text: an integer is taken as it is, a finite real goes through
// truncation, and infinity, NaN and null give nullopt. Other values are turned into text, trimmed
// and parsed as a decimal.
std::optional<std::int64_t> numberOf(const Json& value) {
    if (json_fields::isInteger(value)) {
        return json_fields::integerValue(value);
    }
    if (std::optional<double> real = json_fields::realValue(value)) {
        if (std::isfinite(*real)) {
            return json_fields::truncateToInteger(*real);
        }
        return std::nullopt;
    }
    if (value.is_null()) {
        return std::nullopt;
    }
    return json_fields::parseDecimal(core::trimmedText(json_fields::textForm(value)));
}

std::optional<std::int64_t> readDeviceId(const Json& answer) {
    for (const Json* place : placesOf(answer, {"device", "data"})) {
        auto value = place->find("device_id");
        if (value != place->end()) {
            // An unreadable value does not stop the search: a null at the top level and a 7 under
            // "device" give 7. A 0 does stop it, because the range is checked by the caller.
            if (auto number = numberOf(*value)) {
                return number;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> readText(const Json& answer, const char* key) {
    for (const Json* place : placesOf(answer, {"device", "data", "client", "xray_client"})) {
        auto value = place->find(key);
        if (value != place->end() && !value->is_null()) {
            // A blank text is passed over like a missing one, so a value found in a later place
            // can still win, and a result that is present is not empty.
            if (std::string text = core::trimmedText(json_fields::textForm(*value));
                !text.empty()) {
                return text;
            }
        }
    }
    return std::nullopt;
}

bool isTrue(const Json& answer, const char* key) {
    auto value = answer.find(key);
    // Only a JSON true at the top level counts; the text "true" and the number 1 both give false.
    return value != answer.end() && value->is_boolean() && value->get<bool>();
}

std::string registrationStatusText(const Json& answer) {
    auto value = answer.find("registration_status");
    if (value == answer.end() || value->is_null()) {
        return {};
    }
    std::string text = core::trimmedText(json_fields::textForm(*value));
    // Lower case lets "FULL" match the stored word. An empty result matches none of the words and
    // leaves the decision to the other fields.
    core::GCharPtr lower(g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size())));
    return lower.get();
}

// The shared pointer is taken by value so that the coroutine keeps the parts alive across its
// awaits.
core::Task<void> registrationSteps(std::shared_ptr<const Service::Parts> parts) {
    platform::PreferencesStore& preferences = *parts->preferences;
    const DeviceRegistrationStatus previous = _readRegistrationStatus(preferences);
    // Both credentials are needed. A stored full status with one of them missing still runs the
    // registration again.
    const bool hasCredentials = !readScrambled(preferences, Service::kXrayClientUuidKey).empty() &&
                                !readScrambled(preferences, Service::kXrayEmailKey).empty();
    std::string line = "Device bootstrap local state: status=" + std::string(toString(previous)) +
                       ", hasXrayCredentials=" + flag(hasCredentials);
    co_await AppLogger::log(std::move(line));
    if (previous == DeviceRegistrationStatus::full && hasCredentials) {
        co_await AppLogger::log("Device bootstrap skipped: registration is fully complete");
        co_return;
    }

    const DeviceIdentityResult identity = co_await parts->identity->getOrCreateDeviceUid();
    line = "Device bootstrap identity resolved: platform=" + identity.platform +
           ", source=" + identity.source + ", uid=" + _maskValue(identity.deviceUid) +
           ", previousStatus=" + std::string(toString(previous));
    co_await AppLogger::log(std::move(line));

    // A failure here leaves before anything is written, so the earlier status and credentials stay
    // as they were.
    const Json answer = co_await parts->api->registerDevice(identity.deviceUid, identity.source);

    const std::optional<std::int64_t> deviceId = readDeviceId(answer);
    if (!deviceId || *deviceId < 1) {
        // An id that is missing or below 1 resets the status before the throw, even if it was
        // full, so that the next call cannot be skipped. The stored credentials are not touched.
        _saveRegistrationStatus(preferences, DeviceRegistrationStatus::notDone);
        co_await AppLogger::log("Device bootstrap failed: response has no valid device_id");
        throw ApiException(ApiErrorType::malformedResponse,
                           "The server returned invalid device registration data.");
    }

    const std::optional<std::string> xrayUuid = readText(answer, "xray_client_uuid");
    const std::optional<std::string> xrayEmail = readText(answer, "xray_email");
    const SecurityKey key;
    const std::pair<const char*, std::optional<std::string>> received[] = {
        {Service::kXrayClientUuidKey, xrayUuid},
        {Service::kXrayEmailKey, xrayEmail},
        {Service::kServerDeviceUidKey, readText(answer, "device_uid")},
        {Service::kServerDeviceUidSourceKey, readText(answer, "device_uid_source")},
    };
    for (const auto& [storeKey, value] : received) {
        // A value missing from the answer keeps what an earlier run stored.
        if (value) {
            preferences.setString(storeKey, key.encodeWithKey(*value));
        }
    }

    const DeviceRegistrationStatus status = _parseRegistrationStatus(answer, deviceId);
    // Saved after the credentials, so a full status is not in the store before the values that
    // came with it.
    _saveRegistrationStatus(preferences, status);

    const bool success = isTrue(answer, "success");
    const bool provisioned = isTrue(answer, "provisioning_complete");
    // Decides only which line is logged. The status saved above stands in both cases, and neither
    // case throws.
    if (status == DeviceRegistrationStatus::full && success && provisioned && xrayUuid &&
        xrayEmail) {
        line = "Device bootstrap completed successfully: deviceId=" + std::to_string(*deviceId) +
               ", status=full";
        co_await AppLogger::log(std::move(line));
        co_return;
    }
    line = "Device registration is incomplete: deviceId=" + std::to_string(*deviceId) +
           ", status=" + std::string(toString(status)) + ", success=" + flag(success) +
           ", provisioningComplete=" + flag(provisioned) +
           ", hasXrayUuid=" + flag(xrayUuid.has_value()) +
           ", hasXrayEmail=" + flag(xrayEmail.has_value()) +
           ", message=" + _safeLogMessage(readText(answer, "message").value_or(""));
    co_await AppLogger::log(std::move(line));
}

core::Task<void> _registerDeviceIfNeededInternal(std::shared_ptr<const Service::Parts> parts) {
    co_await AppLogger::log("DeviceBootstrapService.registerDeviceIfNeeded started");
    std::exception_ptr failure;
    try {
        co_await registrationSteps(std::move(parts));
    } catch (...) {
        // The failure is carried out of the handler because the log call below has to be awaited,
        // which a handler does not allow.
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    const std::string stackTrace = core::currentStackTrace();
    bool fromService = false;
    std::string line;
    try {
        // Thrown again only to learn its type; both handlers just compose the log line.
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        fromService = true;
        line = "Device bootstrap API failure: type=" + std::string(toString(error.type())) +
               ", status=" +
               (error.statusCode() ? std::to_string(*error.statusCode()) : std::string("null")) +
               ", error=" + describeFailure(failure, stackTrace);
    } catch (...) {
        line = "Device bootstrap unexpected failure: " + describeFailure(failure, stackTrace);
    }
    co_await AppLogger::log(std::move(line));
    if (fromService) {
        // An ApiException goes on with its type and status intact. Any other failure is replaced
        // by a general one of type unknown, and its details stay in the log.
        std::rethrow_exception(failure);
    }
    throw ApiException(ApiErrorType::unknown,
                       "Something went wrong while preparing this device. Please try again.");
}

core::SharedOperation<void>& registrationInFlight() {
    // A static local is made once, on first use, so every service object runs its registrations
    // through the same operation.
    static core::SharedOperation<void> operation;
    return operation;
}

}  // namespace

std::string_view toString(DeviceRegistrationStatus status) {
    switch (status) {
        case DeviceRegistrationStatus::notDone:
            return "notDone";
        case DeviceRegistrationStatus::partial:
            return "partial";
        case DeviceRegistrationStatus::full:
            return "full";
    }
    return "notDone";
}

// A known status text outranks the flags: "partial" stays partial even if success and
// provisioning_complete are both true. Without one, both flags together mean full, and otherwise
// an id above 0 means partial. registrationSteps has already refused lower ids, so its calls do
// not reach the last line.
DeviceRegistrationStatus _parseRegistrationStatus(const Json& answer,
                                                  std::optional<std::int64_t> deviceId) {
    if (auto status = statusFromText(registrationStatusText(answer))) {
        return *status;
    }
    if (isTrue(answer, "success") && isTrue(answer, "provisioning_complete")) {
        return DeviceRegistrationStatus::full;
    }
    if (deviceId && *deviceId > 0) {
        return DeviceRegistrationStatus::partial;
    }
    return DeviceRegistrationStatus::notDone;
}

DeviceBootstrapService::DeviceBootstrapService(
    std::shared_ptr<const ApiService> api, std::shared_ptr<const DeviceIdentityService> identity,
    platform::PreferencesStore& preferences)
    : parts_(
          std::make_shared<const Parts>(Parts{std::move(api), std::move(identity), &preferences})) {
}

void DeviceBootstrapService::forgetRegistration(platform::PreferencesStore& preferences) {
    for (const char* key : {kStatusKey, kRegisteredKey, kXrayClientUuidKey, kXrayEmailKey}) {
        preferences.remove(key);
    }
}

core::Task<void> DeviceBootstrapService::registerDeviceIfNeeded() const {
    // The lambda copies parts_ and does not capture this, so the run does not depend on the
    // service object.
    return registrationInFlight().run(
        [parts = parts_] { return _registerDeviceIfNeededInternal(parts); });
}

}  // namespace vorn
