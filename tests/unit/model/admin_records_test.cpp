// Tests the admin console's records and page answer by feeding JSON texts to their readers: one
// table of reading rules per record (forgiving coercions for users and servers, strict types for
// devices, plans and audit logs), the key order of toJson, and the server's debug text.
#include <gtest/gtest.h>

#include <limits>

#include "app/model/admin_page.h"
#include "app/model/admin_vpn_server.h"
#include "tests/unit/model/read_table.h"

namespace vorn {
namespace {

using testing::expectRows;
using testing::keysOf;

// toJson of a device leaves out "id" and the nested user; the tests look at them too.
Json deviceView(const AdminDevice& device) {
    Json view = toJson(device);
    view["id"] = device.id;
    view["user_name"] = device.userName ? Json(*device.userName) : Json(nullptr);
    return view;
}

Json auditLogView(const AdminAuditLog& entry) {
    const auto optional = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    return Json{{"action", optional(entry.action)},
                {"auditable_type", optional(entry.auditableType)},
                {"auditable_id", entry.auditableId},
                {"user_id", entry.userId},
                {"ip_address", optional(entry.ipAddress)},
                {"created_at", optional(entry.createdAt)},
                {"old_values", optional(entry.oldValues)},
                {"new_values", optional(entry.newValues)}};
}

TEST(AdminUserReading, CoercesWhatTheServiceSends) {
    expectRows(
        {
            {"empty object gives defaults", R"({})",
             R"({"id": 0, "uuid": "", "code": null, "name": "", "email": "", "active": false,
                 "plan_id": null, "subscription": null, "traffic_used": 0, "traffic_limit": 0,
                 "devices_count": 0, "download_bytes": 0, "upload_bytes": 0})"},
            {"plan id text", R"({"plan_id": "7"})", R"({"plan_id": 7})"},
            {"plan id word gives null", R"({"plan_id": "seven"})", R"({"plan_id": null})"},
            {"plan id real truncated", R"({"plan_id": 7.9})", R"({"plan_id": 7})"},
            {"traffic real truncated", R"({"traffic_used": 12.9})", R"({"traffic_used": 12})"},
            {"negative real truncated towards zero", R"({"traffic_used": -12.9})",
             R"({"traffic_used": -12})"},
            {"huge real saturates", R"({"traffic_used": 1e300})",
             R"({"traffic_used": 9223372036854775807})"},
            {"huge negative real saturates", R"({"traffic_used": -1e300})",
             R"({"traffic_used": -9223372036854775808})"},
            {"integer beyond 64 bits saturates", R"({"download_bytes": 18446744073709551615})",
             R"({"download_bytes": 9223372036854775807})"},
            {"number text", R"({"traffic_limit": "100"})", R"({"traffic_limit": 100})"},
            {"word gives 0", R"({"traffic_limit": "lots"})", R"({"traffic_limit": 0})"},
            {"active text Yes with blank", R"({"active": "Yes "})", R"({"active": true})"},
            {"active text TRUE", R"({"active": "TRUE"})", R"({"active": true})"},
            {"active text 1", R"({"active": " 1"})", R"({"active": true})"},
            {"active integer 1", R"({"active": 1})", R"({"active": true})"},
            {"active integer 2", R"({"active": 2})", R"({"active": false})"},
            {"active real 1.0", R"({"active": 1.0})", R"({"active": false})"},
            {"active text no", R"({"active": "no"})", R"({"active": false})"},
            {"texts in text form", R"({"code": 5, "name": 1.5, "subscription": false})",
             R"({"code": "5", "name": "1.5", "subscription": "false"})"},
            {"not an object fails", R"(null)", nullptr},
        },
        adminUserFromJson, [](const AdminUser& user) { return toJson(user); });
}

TEST(AdminDeviceReading, IsStrictExceptForActive) {
    expectRows(
        {
            {"only an id gives defaults", R"({"id": 1})",
             R"({"id": 1, "device_uid": "", "user_id": null, "user_name": null, "platform": null,
                 "xray_client_uuid": null, "xray_email": null, "download_bytes": 0,
                 "upload_bytes": 0, "last_seen_at": null, "active": false})"},
            {"nested user name", R"({"id": 1, "user": {"name": "Ann", "email": null}})",
             R"({"user_name": "Ann"})"},
            {"null user", R"({"id": 1, "user": null})", R"({"user_name": null})"},
            {"active text yes", R"({"id": 1, "active": "yes"})", R"({"active": true})"},
            {"dates checked but not kept", R"({"id": 1, "created_at": "c", "updated_at": null})",
             R"({"id": 1})"},
            {"download bytes as text fails", R"({"id": 1, "download_bytes": "10"})", nullptr},
            {"missing id fails", R"({"device_uid": "d"})", nullptr},
            {"id as text fails", R"({"id": "1"})", nullptr},
            {"user as text fails", R"({"id": 1, "user": "Ann"})", nullptr},
            {"user email as number fails", R"({"id": 1, "user": {"name": "A", "email": 5}})",
             nullptr},
            {"created at as number fails", R"({"id": 1, "created_at": 5})", nullptr},
            {"platform as number fails", R"({"id": 1, "platform": 5})", nullptr},
        },
        adminDeviceFromJson, deviceView);
}

TEST(AdminVpnServerReading, CoercesWhatTheServiceSends) {
    expectRows(
        {
            {"public text 1", R"({"public": "1"})", R"({"public": true})"},
            {"port text", R"({"port": "443"})", R"({"port": 443})"},
            {"uuid null stays null", R"({"uuid": null})", R"({"uuid": null})"},
            {"uuid number in text form", R"({"uuid": 5})", R"({"uuid": "5"})"},
            {"missing texts give empty", R"({})", R"({"name": "", "ssh_timeout": ""})"},
            {"not an object fails", R"([])", nullptr},
        },
        adminVpnServerFromJson, [](const AdminVpnServer& server) { return toJson(server); });
}

TEST(AdminPlanReading, IsStrict) {
    expectRows(
        {
            {"only an id gives defaults", R"({"id": 1})",
             R"({"key": "", "name": "", "price_cents": 0, "currency": null, "interval": null,
                 "stripe_price_id": null, "traffic_limit": 0, "devices_number": 0})"},
            {"missing id fails", R"({"key": "pro"})", nullptr},
            {"price as text fails", R"({"id": 1, "price_cents": "100"})", nullptr},
            {"currency as number fails", R"({"id": 1, "currency": 5})", nullptr},
            {"key as number fails", R"({"id": 1, "key": 5})", nullptr},
        },
        adminPlanFromJson, [](const AdminPlan& plan) { return toJson(plan); });
}

TEST(AdminAuditLogReading, KeepsValuesAndDropsNonObjectChanges) {
    expectRows(
        {
            {"values kept as sent",
             R"({"id": 1, "action": "updated", "auditable_id": "7", "user_id": 3.5,
                 "old_values": {"a": 1}, "new_values": {"a": 2}})",
             R"({"action": "updated", "auditable_type": null, "auditable_id": "7",
                 "user_id": 3.5, "old_values": {"a": 1}, "new_values": {"a": 2}})"},
            {"old values as text dropped", R"({"id": 1, "old_values": "a=1"})",
             R"({"old_values": null})"},
            {"new values as list dropped", R"({"id": 1, "new_values": [1]})",
             R"({"new_values": null})"},
            {"missing id fails", R"({"action": "created"})", nullptr},
            {"id as text fails", R"({"id": "1"})", nullptr},
            {"action as number fails", R"({"id": 1, "action": 5})", nullptr},
            {"ip address as list fails", R"({"id": 1, "ip_address": []})", nullptr},
        },
        adminAuditLogFromJson, auditLogView);
}

TEST(AdminPageReading, DefaultsToOnePageAndFailsAsAWhole) {
    const auto pageView = [](const AdminPage& page) {
        return Json{
            {"data", page.data}, {"current_page", page.currentPage}, {"last_page", page.lastPage}};
    };
    expectRows(
        {
            {"empty answer is page 1 of 1", R"({})",
             R"({"data": [], "current_page": 1, "last_page": 1})"},
            {"items and numbers", R"({"data": [{"id": 1}], "current_page": 2, "last_page": 3,
                 "total": 21})",
             R"({"data": [{"id": 1}], "current_page": 2, "last_page": 3})"},
            {"null data and numbers", R"({"data": null, "current_page": null})",
             R"({"data": [], "current_page": 1})"},
            {"page number as text fails", R"({"current_page": "2"})", nullptr},
            {"last page as real fails", R"({"last_page": 3.0})", nullptr},
            {"data as object fails", R"({"data": {}})", nullptr},
            {"item not an object fails", R"({"data": [{"id": 1}, 2]})", nullptr},
        },
        adminPageFromJson, pageView);
}

TEST(AdminPageReading, ItemsAreReadInOrderAndOneBadItemFailsThePage) {
    const AdminPage users = adminPageFromJson(Json::parse(
        R"({"data": [{"id": 2, "name": "B"}, {"id": "1", "name": "A"}], "last_page": 2})"));
    const auto read = parseUsersPage(users);
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(read[0].name, "B");
    EXPECT_EQ(read[1].id, 1);

    const AdminPage devices = adminPageFromJson(
        Json::parse(R"({"data": [{"id": 1}, {"id": 2, "download_bytes": "10"}]})"));
    EXPECT_THROW(parseDevicesPage(devices), RecordFormatError);
}

TEST(AdminRecordsWriting, KeysComeInTheirFixedOrder) {
    EXPECT_EQ(keysOf(toJson(AdminUser{})),
              "id uuid code name email active plan_id subscription traffic_used traffic_limit "
              "devices_count download_bytes upload_bytes");
    EXPECT_EQ(keysOf(toJson(AdminDevice{})),
              "device_uid user_id platform xray_client_uuid xray_email download_bytes upload_bytes "
              "last_seen_at active");
    EXPECT_EQ(
        keysOf(toJson(AdminPlan{})),
        "key name price_cents currency interval stripe_price_id traffic_limit devices_number");
    const std::string serverKeys =
        "id name host port type cert_domain fingerprint public_key short_id notes country flag "
        "server_Payment_type public traffic_used traffic_limit available sni uuid ptype security "
        "flow encryption ssh_bin ssh_user ssh_key ssh_config_path xray_bin_path xray_stats_server "
        "ssh_vless_flow ssh_timeout";
    EXPECT_EQ(keysOf(toJson(AdminVpnServer{})), serverKeys);
}

TEST(AdminRecordsWriting, ReadingTheOutputGivesAnEqualRecord) {
    const AdminUser user = adminUserFromJson(Json::parse(R"({
        "id": 3, "uuid": "u", "code": "C1", "name": "Ann", "email": "a@example.org",
        "active": "yes", "plan_id": "2", "subscription": "active", "traffic_used": 1.5,
        "traffic_limit": 10, "devices_count": 2, "download_bytes": 5, "upload_bytes": 6})"));
    EXPECT_EQ(adminUserFromJson(toJson(user)), user);

    AdminVpnServer server = adminVpnServerFromJson(Json{{"id", 9}, {"name", "N"}});
    server.isPublic = true;
    server.uuid = "id-1";
    server.sshTimeout = "30";
    EXPECT_EQ(adminVpnServerFromJson(toJson(server)), server);
}

TEST(AdminVpnServerDebugText, ListsEveryFieldByNameInOrder) {
    AdminVpnServer server;
    server.id = 7;
    server.name = "A";
    server.port = 443;
    server.isPublic = true;
    server.sshTimeout = "30";
    const std::string text = toDebugString(server);
    EXPECT_EQ(text.rfind("AdminVpnServer(id: 7, name: A, host: , port: 443, type: , ", 0), 0U)
        << text;
    EXPECT_NE(text.find(", isPublic: true, trafficUsed: 0, "), std::string::npos) << text;
    EXPECT_NE(text.find(", uuid: null, pType: , "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(", sshVlessFlow: , sshTimeout: 30)")) << text;
}

}  // namespace
}  // namespace vorn
