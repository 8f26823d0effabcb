#pragma once

// What the admin console's forms send. A draft holds a form's inputs as the administrator left
// them (texts untrimmed, numbers as typed, the switches, the chosen ids); toRequestJson applies
// the rules of the body, so that they hold without a window: texts trimmed, a number that does
// not parse sent as its form's default, keys in the order the service's forms use.
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct AdminPlanDraft {
    std::string key;
    std::string name;
    std::string priceCents;
    std::string currency;
    std::string interval;
    std::string stripePriceId;
    std::string trafficLimit;
    std::string devicesNumber;

    // "key", "name", "price_cents", "currency", "interval", "stripe_price_id", "traffic_limit",
    // "devices_number"; blank texts are sent as empty texts, never null, and numbers that do not
    // parse as 0.
    Json toRequestJson() const;
};

struct AdminServerDraft {
    static constexpr std::int64_t kDefaultPort = 443;
    // 10 GiB.
    static constexpr std::int64_t kDefaultTrafficLimit = 10737418240;

    std::string name;
    std::string host;
    std::string port;
    std::string type;
    std::string certDomain;
    std::string fingerprint;
    std::string publicKey;
    std::string shortId;
    std::string notes;
    std::string country;
    std::string flag;
    // The chosen payment type, or the stored one when nothing is chosen.
    std::string serverPaymentType;
    bool isPublic = true;
    std::string trafficUsed;
    std::string trafficLimit;
    bool available = true;
    std::string sni;
    // Sent as a text even when blank.
    std::string uuid;
    std::string pType;
    std::string security;
    // Sent under both "flow" and "ssh_vless_flow".
    std::string flow;
    std::string encryption;
    std::string sshBin;
    std::string sshUser;
    std::string sshKey;
    std::string sshConfigPath;
    std::string xrayBinPath;
    std::string xrayStatsServer;
    std::string sshTimeout;

    // The 30 keys of a server without "id", "server_Payment_type" with its capital P; a port
    // that does not parse is 443, a traffic limit 10 GiB, the traffic used 0.
    Json toRequestJson() const;
};

struct AdminUserDraft {
    std::string code;
    bool active = true;
    bool isAdmin = false;
    std::optional<std::int64_t> planId;
    std::string subscription = "free";

    // A user is created only with a code that is not blank.
    bool hasCode() const;
    // "code" (trimmed), "active", "is_admin", "plan_id" (null without a plan), "subscription".
    Json toRequestJson() const;
};

struct AdminDeviceDraft {
    std::string deviceUid;
    std::optional<std::int64_t> userId;
    std::string platform;
    std::string xrayClientUuid;
    std::string xrayEmail;
    std::string downloadBytes;
    std::string uploadBytes;
    std::string lastSeenAt;
    bool active = true;

    // "device_uid", "user_id" (null without a user), "platform", "xray_client_uuid",
    // "xray_email", "download_bytes", "upload_bytes", "last_seen_at", "active"; the client id,
    // the e-mail and the last-seen time are null when blank, the byte counts 0 when they do not
    // parse.
    Json toRequestJson() const;
};

}  // namespace vorn
