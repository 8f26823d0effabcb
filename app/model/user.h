#pragma once

// The account as the user API delivers it, and as it is cached in the secure store under "user".
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct User {
    std::int64_t id = 0;
    std::string uuid;
    std::optional<std::string> code;
    std::string name;
    std::string email;
    bool active = false;
    bool isAdmin = false;
    std::optional<std::int64_t> trafficUsed;
    std::optional<std::int64_t> trafficLimit;
    // "active" for a running subscription.
    std::optional<std::string> subscription;
    std::optional<std::int64_t> planId;
    std::optional<std::string> stripeCustomerId;
    std::optional<std::string> stripeSubscriptionId;
    // Date-time texts, kept as the service wrote them.
    std::optional<std::string> subscriptionStartedAt;
    std::optional<std::string> subscriptionEndsAt;
    std::optional<std::string> subscriptionRenewedAt;
    std::optional<std::string> subscriptionCanceledAt;

    bool operator==(const User&) const = default;
};

// Strict reader: throws RecordFormatError on the first field that breaks its rule.
User userFromJson(const Json& json);

// All seventeen keys in field order, nulls included; reading it back gives an equal record.
Json toJson(const User& user);

}  // namespace vorn
