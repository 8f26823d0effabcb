// Tests the bodies the admin console's forms send, from drafts filled as a form would fill them:
// each row changes a few inputs of the empty form and names the keys whose values change; the
// whole body is compared as JSON text, so key order, types (7 against "7") and null against an
// empty text or a missing key all count.
#include "app/model/admin_drafts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vorn {
namespace {

template <class Draft>
struct BodyRow {
    const char* name;
    std::function<void(Draft&)> fill;
    // The keys whose values differ from the empty form's body.
    const char* changed;
};

// `draft` starts as the page's empty form, `emptyBody` is what that form sends.
template <class Draft>
void expectBodies(const Draft& emptyForm, const char* emptyBody,
                  const std::vector<BodyRow<Draft>>& rows) {
    for (const BodyRow<Draft>& row : rows) {
        SCOPED_TRACE(row.name);
        Draft draft = emptyForm;
        if (row.fill) {
            row.fill(draft);
        }
        Json expected = Json::parse(emptyBody);
        const Json changed = Json::parse(row.changed);
        for (const auto& [key, value] : changed.items()) {
            ASSERT_TRUE(expected.contains(key)) << key << " is not a key of the body";
            expected[key] = value;
        }
        EXPECT_EQ(draft.toRequestJson().dump(), expected.dump());
    }
}

std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

TEST(AdminPlanDraft, SendsEightKeysWithEmptyTextsAndParsedNumbers) {
    AdminPlanDraft emptyForm;
    emptyForm.priceCents = "0";
    emptyForm.trafficLimit = "0";
    emptyForm.devicesNumber = "0";
    const char* emptyBody =
        R"({"key": "", "name": "", "price_cents": 0, "currency": "", "interval": "",
            "stripe_price_id": "", "traffic_limit": 0, "devices_number": 0})";
    expectBodies<AdminPlanDraft>(
        emptyForm, emptyBody,
        {
            {"empty form", nullptr, "{}"},
            {"texts trimmed",
             [](AdminPlanDraft& d) {
                 d.key = "  pro ";
                 d.name = "\tPro\n";
                 d.currency = " usd ";
                 d.interval = " month";
                 d.stripePriceId = "price_1 ";
             },
             R"({"key": "pro", "name": "Pro", "currency": "usd", "interval": "month",
                 "stripe_price_id": "price_1"})"},
            {"numbers parsed",
             [](AdminPlanDraft& d) {
                 d.priceCents = " 999 ";
                 d.trafficLimit = "+1073741824";
                 d.devicesNumber = "-3";
             },
             R"({"price_cents": 999, "traffic_limit": 1073741824, "devices_number": -3})"},
            {"numbers that do not parse are 0",
             [](AdminPlanDraft& d) {
                 d.priceCents = "ten";
                 d.trafficLimit = "1.5";
                 d.devicesNumber = "";
             },
             "{}"},
            {"number beyond 64 bits is 0",
             [](AdminPlanDraft& d) { d.priceCents = "99999999999999999999"; }, "{}"},
            {"blank currency stays an empty text, not null",
             [](AdminPlanDraft& d) { d.currency = "   "; }, "{}"},
        });
}

TEST(AdminServerDraft, SendsThirtyKeysInTheFormsOrderWithFlowTwice) {
    AdminServerDraft emptyForm;
    emptyForm.port = "443";
    emptyForm.trafficUsed = "0";
    emptyForm.trafficLimit = "10737418240";
    emptyForm.serverPaymentType = "free";
    const char* emptyBody = R"({
        "name": "", "host": "", "port": 443, "type": "", "cert_domain": "", "fingerprint": "",
        "public_key": "", "short_id": "", "notes": "", "country": "", "flag": "",
        "server_Payment_type": "free", "public": true, "traffic_used": 0,
        "traffic_limit": 10737418240, "available": true, "sni": "", "uuid": "", "ptype": "",
        "security": "", "flow": "", "encryption": "", "ssh_bin": "", "ssh_user": "",
        "ssh_key": "", "ssh_config_path": "", "xray_bin_path": "", "xray_stats_server": "",
        "ssh_vless_flow": "", "ssh_timeout": ""})";

    const std::vector<std::string> order{"name",
                                         "host",
                                         "port",
                                         "type",
                                         "cert_domain",
                                         "fingerprint",
                                         "public_key",
                                         "short_id",
                                         "notes",
                                         "country",
                                         "flag",
                                         "server_Payment_type",
                                         "public",
                                         "traffic_used",
                                         "traffic_limit",
                                         "available",
                                         "sni",
                                         "uuid",
                                         "ptype",
                                         "security",
                                         "flow",
                                         "encryption",
                                         "ssh_bin",
                                         "ssh_user",
                                         "ssh_key",
                                         "ssh_config_path",
                                         "xray_bin_path",
                                         "xray_stats_server",
                                         "ssh_vless_flow",
                                         "ssh_timeout"};
    EXPECT_EQ(keysOf(emptyForm.toRequestJson()), order);

    expectBodies<AdminServerDraft>(
        emptyForm, emptyBody,
        {
            {"empty form: defaults and empty texts", nullptr, "{}"},
            {"flow under both keys", [](AdminServerDraft& d) { d.flow = " xtls-rprx-vision "; },
             R"({"flow": "xtls-rprx-vision", "ssh_vless_flow": "xtls-rprx-vision"})"},
            {"numbers that do not parse fall back to the form's defaults",
             [](AdminServerDraft& d) {
                 d.port = "https";
                 d.trafficUsed = "lots";
                 d.trafficLimit = "";
             },
             "{}"},
            {"edited traffic used beside an unchanged limit",
             [](AdminServerDraft& d) {
                 d.trafficUsed = "1024";
                 d.trafficLimit = "5368709120";
             },
             R"({"traffic_used": 1024, "traffic_limit": 5368709120})"},
            {"switches off",
             [](AdminServerDraft& d) {
                 d.isPublic = false;
                 d.available = false;
             },
             R"({"public": false, "available": false})"},
            {"stored payment type outside the choices goes back as it was",
             [](AdminServerDraft& d) { d.serverPaymentType = ""; },
             R"({"server_Payment_type": ""})"},
            {"blank uuid stays an empty text", [](AdminServerDraft& d) { d.uuid = "  "; }, "{}"},
            {"every text trimmed",
             [](AdminServerDraft& d) {
                 d.name = " de-1 ";
                 d.host = " de.example.net ";
                 d.port = " 8443 ";
                 d.type = " vless ";
                 d.certDomain = " cdn.example.net ";
                 d.fingerprint = " chrome ";
                 d.publicKey = " pk ";
                 d.shortId = " ab ";
                 d.notes = " n ";
                 d.country = " Germany ";
                 d.flag = " de ";
                 d.sni = " sni.example.net ";
                 d.uuid = " 0f0e ";
                 d.pType = " tcp ";
                 d.security = " reality ";
                 d.encryption = " none ";
                 d.sshBin = " /usr/bin/ssh ";
                 d.sshUser = " root ";
                 d.sshKey = " key ";
                 d.sshConfigPath = " /etc/x ";
                 d.xrayBinPath = " /usr/bin/xray ";
                 d.xrayStatsServer = " 127.0.0.1:10085 ";
                 d.sshTimeout = " 10 ";
             },
             R"({"name": "de-1", "host": "de.example.net", "port": 8443, "type": "vless",
                 "cert_domain": "cdn.example.net", "fingerprint": "chrome", "public_key": "pk",
                 "short_id": "ab", "notes": "n", "country": "Germany", "flag": "de",
                 "sni": "sni.example.net", "uuid": "0f0e", "ptype": "tcp",
                 "security": "reality", "encryption": "none", "ssh_bin": "/usr/bin/ssh",
                 "ssh_user": "root", "ssh_key": "key", "ssh_config_path": "/etc/x",
                 "xray_bin_path": "/usr/bin/xray", "xray_stats_server": "127.0.0.1:10085",
                 "ssh_timeout": "10"})"},
        });
}

TEST(AdminUserDraft, SendsTheTrimmedCodeAndANullPlanWithoutOne) {
    const AdminUserDraft emptyForm;
    EXPECT_FALSE(emptyForm.hasCode());
    const char* emptyBody =
        R"({"code": "", "active": true, "is_admin": false, "plan_id": null,
            "subscription": "free"})";
    expectBodies<AdminUserDraft>(
        emptyForm, emptyBody,
        {
            {"empty form", nullptr, "{}"},
            {"code trimmed, plan as a number",
             [](AdminUserDraft& d) {
                 d.code = "  ABC123 ";
                 d.planId = 7;
                 d.subscription = "active";
             },
             R"({"code": "ABC123", "plan_id": 7, "subscription": "active"})"},
            {"switches flipped",
             [](AdminUserDraft& d) {
                 d.active = false;
                 d.isAdmin = true;
             },
             R"({"active": false, "is_admin": true})"},
        });

    AdminUserDraft spaces;
    spaces.code = " \t ";
    EXPECT_FALSE(spaces.hasCode());
    spaces.code = " A ";
    EXPECT_TRUE(spaces.hasCode());
}

TEST(AdminDeviceDraft, SendsNullForBlankOptionalTextsAndForNoUser) {
    AdminDeviceDraft emptyForm;
    emptyForm.platform = "android";
    emptyForm.downloadBytes = "0";
    emptyForm.uploadBytes = "0";
    const char* emptyBody =
        R"({"device_uid": "", "user_id": null, "platform": "android", "xray_client_uuid": null,
            "xray_email": null, "download_bytes": 0, "upload_bytes": 0, "last_seen_at": null,
            "active": true})";
    expectBodies<AdminDeviceDraft>(
        emptyForm, emptyBody,
        {
            {"empty form: android, nulls, zeros, active", nullptr, "{}"},
            {"edited values",
             [](AdminDeviceDraft& d) {
                 d.deviceUid = " dev-1 ";
                 d.userId = 12;
                 d.platform = " linux ";
                 d.xrayClientUuid = " 0f0e ";
                 d.xrayEmail = " d@example.com ";
                 d.downloadBytes = "5368709120";
                 d.uploadBytes = " 10 ";
                 d.lastSeenAt = " 2026-12-01 10:00:00 ";
                 d.active = false;
             },
             R"({"device_uid": "dev-1", "user_id": 12, "platform": "linux",
                 "xray_client_uuid": "0f0e", "xray_email": "d@example.com",
                 "download_bytes": 5368709120, "upload_bytes": 10,
                 "last_seen_at": "2026-12-01 10:00:00", "active": false})"},
            {"blank optional texts are null, a blank platform an empty text",
             [](AdminDeviceDraft& d) {
                 d.platform = "  ";
                 d.xrayClientUuid = " ";
                 d.xrayEmail = "\t";
                 d.lastSeenAt = "\n";
             },
             R"({"platform": ""})"},
            {"byte counts that do not parse are 0",
             [](AdminDeviceDraft& d) {
                 d.downloadBytes = "5 GB";
                 d.uploadBytes = "";
             },
             "{}"},
        });
}

}  // namespace
}  // namespace vorn
