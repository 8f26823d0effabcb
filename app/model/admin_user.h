#pragma once

// A user account as the admin console lists it.
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct AdminUser {
    std::int64_t id = 0;
    std::string uuid;
    std::optional<std::string> code;
    std::string name;
    std::string email;
    bool active = false;
    std::optional<std::int64_t> planId;
    std::optional<std::string> subscription;
    std::int64_t trafficUsed = 0;
    std::int64_t trafficLimit = 0;
    std::int64_t devicesCount = 0;
    std::int64_t downloadBytes = 0;
    std::int64_t uploadBytes = 0;

    bool operator==(const AdminUser&) const = default;
};

// Forgiving reader; throws RecordFormatError only when the input is not an object.
AdminUser adminUserFromJson(const Json& json);

// The 13 keys in field order.
Json toJson(const AdminUser& user);

}  // namespace vorn
