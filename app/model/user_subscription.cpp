/*
 * Converts one subscription history entry between JSON and its record. Both ids are required;
 * every other field may be absent or null and is then kept as null. Nothing is converted on the
 * way in, so a number where a text belongs throws, even in fields that the User reader would
 * accept in text form.
 */
#include "app/model/user_subscription.h"

#include "app/model/json_fields.h"

namespace vorn {

UserSubscription userSubscriptionFromJson(const Json& json) {
    const json_fields::FieldReader reader(json, "UserSubscription");
    UserSubscription entry;
    entry.id = reader.integer("id");
    // Required like the entry's own id: an entry that names no user is rejected as a whole.
    entry.userId = reader.integer("user_id");
    entry.planId = reader.integerOrNull("plan_id");
    entry.planName = reader.textOrNull("plan_name");
    entry.subscription = reader.textOrNull("subscription");
    entry.paymentType = reader.textOrNull("payment_type");
    entry.startedAt = reader.textOrNull("started_at");
    entry.endsAt = reader.textOrNull("ends_at");
    // A price of 0 stays 0 and a missing one stays null, so a free entry differs from one without
    // a price. The real 9.0 throws, since it is not a JSON integer.
    entry.priceCents = reader.integerOrNull("price_cents");
    entry.currency = reader.textOrNull("currency");
    entry.trafficLimit = reader.integerOrNull("traffic_limit");
    entry.stripeSubscriptionId = reader.textOrNull("stripe_subscription_id");
    entry.stripePriceId = reader.textOrNull("stripe_price_id");
    entry.notes = reader.textOrNull("notes");
    return entry;
}

Json toJson(const UserSubscription& entry) {
    using json_fields::nullable;
    // Null fields are written as null and not left out, so the set of keys is the same for every
    // entry.
    return Json{
        {"id", entry.id},
        {"user_id", entry.userId},
        {"plan_id", nullable(entry.planId)},
        {"plan_name", nullable(entry.planName)},
        {"subscription", nullable(entry.subscription)},
        {"started_at", nullable(entry.startedAt)},
        {"ends_at", nullable(entry.endsAt)},
        {"price_cents", nullable(entry.priceCents)},
        {"currency", nullable(entry.currency)},
        {"traffic_limit", nullable(entry.trafficLimit)},
        {"stripe_subscription_id", nullable(entry.stripeSubscriptionId)},
        {"stripe_price_id", nullable(entry.stripePriceId)},
        {"notes", nullable(entry.notes)},
        {"payment_type", nullable(entry.paymentType)},
    };
}

}  // namespace vorn
