/*
 * Turns the service's JSON answer into plain fields and sorts its refusal reasons. The request
 * hands the JSON on untouched, so the caller passes it through read() before it acts on it.
 */
#include "app/ui/widgets/access_reply.h"

#include <array>
#include <string_view>

#include "app/services/api_service.h"
#include "app/services/device_identity_service.h"

namespace vorn::ui {
namespace {

// A missing key and a JSON null both give an empty string. Other types are kept as their JSON
// text, so the number 42 gives "42".
std::string textAt(const Json& reply, const char* key) {
    auto found = reply.find(key);
    if (found == reply.end() || found->is_null()) {
        return "";
    }
    return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

AccessReply AccessReply::read(const Json& reply) {
    // An array or a bare string has no keys to look up; the default reply refuses the start.
    if (!reply.is_object()) {
        return {};
    }
    auto canStart = reply.find("can_start");
    return {canStart != reply.end() && canStart->is_boolean() && canStart->get<bool>(),
            textAt(reply, "reason"), textAt(reply, "message")};
}

core::Task<Json> askTheService(std::int64_t serverId) {
    const DeviceIdentityService identity;
    const DeviceIdentityResult device = co_await identity.getOrCreateDeviceUid();
    const ApiService api;
    Json reply = co_await api.fetchAccessStatus(device.deviceUid, serverId);
    co_return reply;
}

// The match is exact and case-sensitive, so an empty or unknown reason gives false.
bool shouldOpenSubscription(const std::string& reason) {
    static constexpr std::array<std::string_view, 5> kPlanReasons{
        "subscription_required", "free_limit_reached", "plan_expired", "free_device_limit_reached",
        "plan_device_limit_reached"};
    for (std::string_view planReason : kPlanReasons) {
        if (reason == planReason) {
            return true;
        }
    }
    return false;
}

}  // namespace vorn::ui
