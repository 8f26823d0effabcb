#include "app/model/admin_audit_log.h"

#include "app/model/json_fields.h"

namespace vorn {

namespace {

// The change sets are shown only when they are maps; anything else is dropped, not an error.
std::optional<Json> readValues(const json_fields::FieldReader& reader, std::string_view key) {
    const Json* value = reader.find(key);
    if (value == nullptr || !value->is_object()) {
        return std::nullopt;
    }
    return *value;
}

}  // namespace

AdminAuditLog adminAuditLogFromJson(const Json& json) {
    const json_fields::FieldReader reader(json, "AdminAuditLog");
    reader.integer("id");
    AdminAuditLog entry;
    entry.action = reader.textOrNull("action");
    entry.auditableType = reader.textOrNull("auditable_type");
    entry.auditableId = reader.valueOrNull("auditable_id");
    entry.userId = reader.valueOrNull("user_id");
    entry.ipAddress = reader.textOrNull("ip_address");
    entry.createdAt = reader.textOrNull("created_at");
    entry.oldValues = readValues(reader, "old_values");
    entry.newValues = readValues(reader, "new_values");
    return entry;
}

}  // namespace vorn
