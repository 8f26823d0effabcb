#include "app/model/admin_drafts.h"

#include <charconv>

#include "app/core/text.h"

namespace vorn {
namespace {

std::string trimmed(const std::string& text) {
    return core::trimmedText(text);
}

// The decimal integer the trimmed text spells (a leading "+" allowed), or `fallback`.
std::int64_t integerOr(const std::string& text, std::int64_t fallback) {
    std::string digits = core::trimmedText(text);
    if (!digits.empty() && digits.front() == '+') {
        digits.erase(0, 1);
    }
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end) {
        return fallback;
    }
    return value;
}

Json trimmedOrNull(const std::string& text) {
    std::string value = core::trimmedText(text);
    return value.empty() ? Json(nullptr) : Json(std::move(value));
}

Json idOrNull(const std::optional<std::int64_t>& id) {
    return id ? Json(*id) : Json(nullptr);
}

}  // namespace

Json AdminPlanDraft::toRequestJson() const {
    return Json{{"key", trimmed(key)},
                {"name", trimmed(name)},
                {"price_cents", integerOr(priceCents, 0)},
                {"currency", trimmed(currency)},
                {"interval", trimmed(interval)},
                {"stripe_price_id", trimmed(stripePriceId)},
                {"traffic_limit", integerOr(trafficLimit, 0)},
                {"devices_number", integerOr(devicesNumber, 0)}};
}

Json AdminServerDraft::toRequestJson() const {
    return Json{{"name", trimmed(name)},
                {"host", trimmed(host)},
                {"port", integerOr(port, kDefaultPort)},
                {"type", trimmed(type)},
                {"cert_domain", trimmed(certDomain)},
                {"fingerprint", trimmed(fingerprint)},
                {"public_key", trimmed(publicKey)},
                {"short_id", trimmed(shortId)},
                {"notes", trimmed(notes)},
                {"country", trimmed(country)},
                {"flag", trimmed(flag)},
                {"server_Payment_type", serverPaymentType},
                {"public", isPublic},
                {"traffic_used", integerOr(trafficUsed, 0)},
                {"traffic_limit", integerOr(trafficLimit, kDefaultTrafficLimit)},
                {"available", available},
                {"sni", trimmed(sni)},
                {"uuid", trimmed(uuid)},
                {"ptype", trimmed(pType)},
                {"security", trimmed(security)},
                {"flow", trimmed(flow)},
                {"encryption", trimmed(encryption)},
                {"ssh_bin", trimmed(sshBin)},
                {"ssh_user", trimmed(sshUser)},
                {"ssh_key", trimmed(sshKey)},
                {"ssh_config_path", trimmed(sshConfigPath)},
                {"xray_bin_path", trimmed(xrayBinPath)},
                {"xray_stats_server", trimmed(xrayStatsServer)},
                {"ssh_vless_flow", trimmed(flow)},
                {"ssh_timeout", trimmed(sshTimeout)}};
}

bool AdminUserDraft::hasCode() const {
    return !core::trimmedText(code).empty();
}

Json AdminUserDraft::toRequestJson() const {
    return Json{{"code", trimmed(code)},
                {"active", active},
                {"is_admin", isAdmin},
                {"plan_id", idOrNull(planId)},
                {"subscription", subscription}};
}

Json AdminDeviceDraft::toRequestJson() const {
    return Json{{"device_uid", trimmed(deviceUid)},
                {"user_id", idOrNull(userId)},
                {"platform", trimmed(platform)},
                {"xray_client_uuid", trimmedOrNull(xrayClientUuid)},
                {"xray_email", trimmedOrNull(xrayEmail)},
                {"download_bytes", integerOr(downloadBytes, 0)},
                {"upload_bytes", integerOr(uploadBytes, 0)},
                {"last_seen_at", trimmedOrNull(lastSeenAt)},
                {"active", active}};
}

}  // namespace vorn
