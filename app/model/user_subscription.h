#pragma once

// One entry of the account's subscription history.
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct UserSubscription {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::optional<std::int64_t> planId;
    std::optional<std::string> planName;
    std::optional<std::string> subscription;
    std::optional<std::string> paymentType;
    // Date-time texts, kept as the service wrote them.
    std::optional<std::string> startedAt;
    std::optional<std::string> endsAt;
    std::optional<std::int64_t> priceCents;
    std::optional<std::string> currency;
    std::optional<std::int64_t> trafficLimit;
    std::optional<std::string> stripeSubscriptionId;
    std::optional<std::string> stripePriceId;
    std::optional<std::string> notes;

    bool operator==(const UserSubscription&) const = default;
};

// Strict reader: throws RecordFormatError on the first field that breaks its rule.
UserSubscription userSubscriptionFromJson(const Json& json);

// Fourteen keys; "payment_type" comes last, unlike the field order.
Json toJson(const UserSubscription& entry);

}  // namespace vorn
