#pragma once

// One entry of the service's audit log; read only.
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct AdminAuditLog {
    std::optional<std::string> action;
    std::optional<std::string> auditableType;
    // Any JSON value (null included), kept as the service sent it.
    Json auditableId;
    Json userId;
    std::optional<std::string> ipAddress;
    std::optional<std::string> createdAt;
    // A JSON object when present.
    std::optional<Json> oldValues;
    std::optional<Json> newValues;

    bool operator==(const AdminAuditLog&) const = default;
};

// Strict reader ("id" must be an integer, though it is not kept); throws RecordFormatError on
// the first field that breaks its rule.
AdminAuditLog adminAuditLogFromJson(const Json& json);

}  // namespace vorn
