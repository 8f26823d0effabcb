/*
 * Converts a plan between JSON and AdminPlan. Only "id" is required; the other fields may be
 * missing or null, but a value of the wrong type still throws.
 */
#include "app/model/admin_plan.h"

#include "app/model/json_fields.h"

namespace vorn {

AdminPlan adminPlanFromJson(const Json& json) {
    const json_fields::FieldReader reader(json, "AdminPlan");
    AdminPlan plan;
    plan.id = reader.integer("id");
    plan.key = reader.textOrEmpty("key");
    plan.name = reader.textOrEmpty("name");
    // The fallback covers a missing or null price only: 9.5 or "950" throws instead of becoming 0.
    plan.priceCents = reader.integerOr("price_cents", 0);
    plan.currency = reader.textOrNull("currency");
    plan.interval = reader.textOrNull("interval");
    plan.stripePriceId = reader.textOrNull("stripe_price_id");
    plan.trafficLimit = reader.integerOr("traffic_limit", 0);
    plan.devicesNumber = reader.integerOr("devices_number", 0);
    return plan;
}

Json toJson(const AdminPlan& plan) {
    using json_fields::nullable;
    // Empty optionals are written as null, not left out, so the key set stays the same.
    return Json{
        {"key", plan.key},
        {"name", plan.name},
        {"price_cents", plan.priceCents},
        {"currency", nullable(plan.currency)},
        {"interval", nullable(plan.interval)},
        {"stripe_price_id", nullable(plan.stripePriceId)},
        {"traffic_limit", plan.trafficLimit},
        {"devices_number", plan.devicesNumber},
    };
}

}  // namespace vorn
