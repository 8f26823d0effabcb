/*
 * Converts the account between JSON and its record, with a different strictness for each group of
 * fields. The id must be present, and uuid, name and email must be texts when given. The flags
 * take any type and never fail, and the nullable fields keep "not given" apart from 0 and "".
 * Writing uses the normalised values, so a flag that arrived as 1 goes out as true.
 */
#include "app/model/user.h"

#include "app/model/json_fields.h"

namespace vorn {

namespace {

// Older service versions sent these flags as 0/1 numbers or as texts.
bool readFlag(const json_fields::FieldReader& reader, std::string_view key) {
    const Json* value = reader.find(key);
    // An absent or null flag means false, so a reply without "is_admin" never gives admin rights.
    if (value == nullptr) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        // Compared as a real, so 0 and 0.0 are false while 1, 2 and 0.5 are true.
        return value->get<double>() != 0.0;
    }
    return true;
}

}  // namespace

User userFromJson(const Json& json) {
    const json_fields::FieldReader reader(json, "User");
    User user;
    // The one field without a fallback: absent or null throws before anything else is read.
    user.id = reader.integer("id");
    user.uuid = reader.textOrEmpty("uuid");
    // Takes any type through its text form, so the number 12 is kept as "12" and later written as
    // a text. The same number under "name" would throw.
    user.code = reader.textFormOrNull("code");
    user.name = reader.textOrEmpty("name");
    user.email = reader.textOrEmpty("email");
    user.active = readFlag(reader, "active");
    user.isAdmin = readFlag(reader, "is_admin");
    // Null survives here instead of turning into 0, so callers can tell an unreported amount from
    // a real zero. The text "0" throws.
    user.trafficUsed = reader.integerOrNull("traffic_used");
    user.trafficLimit = reader.integerOrNull("traffic_limit");
    user.subscription = reader.textFormOrNull("subscription");
    user.planId = reader.integerOrNull("plan_id");
    user.stripeCustomerId = reader.textFormOrNull("stripe_customer_id");
    user.stripeSubscriptionId = reader.textFormOrNull("stripe_subscription_id");
    user.subscriptionStartedAt = reader.textFormOrNull("subscription_started_at");
    user.subscriptionEndsAt = reader.textFormOrNull("subscription_ends_at");
    user.subscriptionRenewedAt = reader.textFormOrNull("subscription_renewed_at");
    user.subscriptionCanceledAt = reader.textFormOrNull("subscription_canceled_at");
    return user;
}

Json toJson(const User& user) {
    using json_fields::nullable;
    return Json{
        {"id", user.id},
        {"uuid", user.uuid},
        {"code", nullable(user.code)},
        {"name", user.name},
        {"email", user.email},
        {"active", user.active},
        {"is_admin", user.isAdmin},
        {"traffic_used", nullable(user.trafficUsed)},
        {"traffic_limit", nullable(user.trafficLimit)},
        {"subscription", nullable(user.subscription)},
        {"plan_id", nullable(user.planId)},
        {"stripe_customer_id", nullable(user.stripeCustomerId)},
        {"stripe_subscription_id", nullable(user.stripeSubscriptionId)},
        {"subscription_started_at", nullable(user.subscriptionStartedAt)},
        {"subscription_ends_at", nullable(user.subscriptionEndsAt)},
        {"subscription_renewed_at", nullable(user.subscriptionRenewedAt)},
        {"subscription_canceled_at", nullable(user.subscriptionCanceledAt)},
    };
}

}  // namespace vorn
