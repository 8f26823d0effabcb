/*
 * Reads one device entry strictly and writes its editable part back. adminDeviceFromJson takes the
 * fields through one FieldReader, leaves the nested user to readUserName and lets the first
 * exception out. The two directions do not mirror each other: toJson's output has no "id", so the
 * reader would refuse it.
 */
#include "app/model/admin_device.h"

#include "app/model/admin_coercions.h"
#include "app/model/json_fields.h"

namespace vorn {

namespace {

// Only the name of the nested user is kept; its other texts are checked so that a page with a
// broken entry fails as a whole.
std::optional<std::string> readUserName(const json_fields::FieldReader& device) {
    const Json* user = device.find("user");
    // find() answers nullptr for a missing key and for null, so both mean a device without a user
    // name.
    if (user == nullptr) {
        return std::nullopt;
    }
    if (!user->is_object()) {
        // The FieldReader below would refuse a non-object too, but would report "<root>" instead
        // of the key "user".
        device.fail("user", "an object or null");
    }
    const json_fields::FieldReader reader(*user, "AdminDevice.user");
    reader.textOrNull("email");
    return reader.textOrNull("name");
}

}  // namespace

AdminDevice adminDeviceFromJson(const Json& json) {
    const json_fields::FieldReader reader(json, "AdminDevice");
    AdminDevice device;
    device.id = reader.integer("id");
    device.deviceUid = reader.textOrEmpty("device_uid");
    device.userId = reader.integerOrNull("user_id");
    device.userName = readUserName(reader);
    device.platform = reader.textOrNull("platform");
    device.xrayClientUuid = reader.textOrNull("xray_client_uuid");
    device.xrayEmail = reader.textOrNull("xray_email");
    device.downloadBytes = reader.integerOr("download_bytes", 0);
    device.uploadBytes = reader.integerOr("upload_bytes", 0);
    device.lastSeenAt = reader.textOrNull("last_seen_at");
    // Both timestamps are read for their type check alone and the results dropped.
    reader.textOrNull("created_at");
    reader.textOrNull("updated_at");
    device.active = admin_coercions::toBool(reader.valueOrNull("active"));
    return device;
}

Json toJson(const AdminDevice& device) {
    using json_fields::nullable;
    return Json{
        {"device_uid", device.deviceUid},
        {"user_id", nullable(device.userId)},
        {"platform", nullable(device.platform)},
        {"xray_client_uuid", nullable(device.xrayClientUuid)},
        {"xray_email", nullable(device.xrayEmail)},
        {"download_bytes", device.downloadBytes},
        {"upload_bytes", device.uploadBytes},
        {"last_seen_at", nullable(device.lastSeenAt)},
        {"active", device.active},
    };
}

}  // namespace vorn
