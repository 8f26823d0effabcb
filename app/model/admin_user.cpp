/*
 * Converts a user account between JSON and AdminUser. Reading passes each field through
 * valueOrNull and an admin_coercions function, so a missing or oddly typed value becomes a default
 * instead of an error; a missing "id", for example, gives 0.
 */
#include "app/model/admin_user.h"

#include "app/model/admin_coercions.h"
#include "app/model/json_fields.h"

namespace vorn {

AdminUser adminUserFromJson(const Json& json) {
    using namespace admin_coercions;
    const json_fields::FieldReader reader(json, "AdminUser");
    // The spelled-out return type keeps this a reference; a deduced one would copy each value.
    const auto at = [&reader](std::string_view key) -> const Json& {
        return reader.valueOrNull(key);
    };
    AdminUser user;
    user.id = toInt(at("id"));
    user.uuid = toStr(at("uuid"));
    user.code = toTextOrNull(at("code"));
    user.name = toStr(at("name"));
    user.email = toStr(at("email"));
    user.active = toBool(at("active"));
    // Unlike the counters, this keeps "no value" apart from 0: "12" gives 12, while "pro" or null
    // leaves it empty.
    user.planId = toNullableInt(at("plan_id"));
    user.subscription = toTextOrNull(at("subscription"));
    user.trafficUsed = toInt(at("traffic_used"));
    user.trafficLimit = toInt(at("traffic_limit"));
    user.devicesCount = toInt(at("devices_count"));
    user.downloadBytes = toInt(at("download_bytes"));
    user.uploadBytes = toInt(at("upload_bytes"));
    return user;
}

Json toJson(const AdminUser& user) {
    using json_fields::nullable;
    return Json{
        {"id", user.id},
        {"uuid", user.uuid},
        {"code", nullable(user.code)},
        {"name", user.name},
        {"email", user.email},
        {"active", user.active},
        {"plan_id", nullable(user.planId)},
        {"subscription", nullable(user.subscription)},
        {"traffic_used", user.trafficUsed},
        {"traffic_limit", user.trafficLimit},
        {"devices_count", user.devicesCount},
        {"download_bytes", user.downloadBytes},
        {"upload_bytes", user.uploadBytes},
    };
}

}  // namespace vorn
