#pragma once

// A registered device as the admin console lists it.
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct AdminDevice {
    std::int64_t id = 0;
    std::string deviceUid;
    std::optional<std::int64_t> userId;
    // "name" of the nested "user" object.
    std::optional<std::string> userName;
    std::optional<std::string> platform;
    std::optional<std::string> xrayClientUuid;
    std::optional<std::string> xrayEmail;
    std::int64_t downloadBytes = 0;
    std::int64_t uploadBytes = 0;
    std::optional<std::string> lastSeenAt;
    bool active = false;

    bool operator==(const AdminDevice&) const = default;
};

// Strict reader (only "active" is forgiving); throws RecordFormatError on the first field that
// breaks its rule, which fails the whole page it came in.
AdminDevice adminDeviceFromJson(const Json& json);

// The editable fields in the order the device form sends them: no "id", no "user".
Json toJson(const AdminDevice& device);

}  // namespace vorn
