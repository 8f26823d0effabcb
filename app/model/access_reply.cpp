#include "app/model/access_reply.h"

#include <algorithm>
#include <array>

namespace vorn {
namespace {

std::string textAt(const Json& reply, const char* key) {
    auto found = reply.find(key);
    if (found == reply.end() || found->is_null()) {
        return "";
    }
    return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

AccessReply AccessReply::read(const Json& reply) {
    if (!reply.is_object()) {
        return {};
    }
    auto canStart = reply.find("can_start");
    return {canStart != reply.end() && canStart->is_boolean() && canStart->get<bool>(),
            textAt(reply, "reason"), textAt(reply, "message")};
}

bool isPlanReason(std::string_view reason) {
    static constexpr std::array<std::string_view, 5> kPlanReasons{
        "subscription_required", "free_limit_reached", "plan_expired", "free_device_limit_reached",
        "plan_device_limit_reached"};
    return std::find(kPlanReasons.begin(), kPlanReasons.end(), reason) != kPlanReasons.end();
}

}  // namespace vorn
