/*
 * Converts a plan from JSON to its record and back. Reading runs through one FieldReader that puts
 * "Plan" into every error, and the fields fall under three rules: the id is taken where possible
 * and otherwise left null, texts accept a value of any type, and the remaining numbers must be
 * integers once present. Only the id stays null after a missing value; the other fields become ""
 * or 0.
 */
#include "app/model/plan.h"

#include "app/model/json_fields.h"

namespace vorn {

namespace {

// An integer as it is; any other value only when its text is a whole decimal number, so the text
// "7" gives 7 while the real 7.0 gives null.
std::optional<std::int64_t> readId(const json_fields::FieldReader& reader) {
    const Json* value = reader.find("id");
    if (value == nullptr) {
        return std::nullopt;
    }
    if (json_fields::isInteger(*value)) {
        return json_fields::integerValue(*value);
    }
    // An integer beyond 64 signed bits also comes here, because isInteger refuses it. Its text
    // does not parse either, so the id becomes null and the plan still loads.
    return json_fields::parseDecimal(json_fields::textForm(*value));
}

}  // namespace

Plan planFromJson(const Json& json) {
    const json_fields::FieldReader reader(json, "Plan");
    Plan plan;
    plan.id = readId(reader);
    plan.key = reader.textFormOrEmpty("key");
    plan.name = reader.textFormOrEmpty("name");
    // Stricter than the id: the text "500" throws here, while an id of "500" is read as 500.
    plan.priceCents = reader.integerOr("price_cents", 0);
    plan.currency = reader.textFormOrEmpty("currency");
    plan.interval = reader.textFormOrEmpty("interval");
    plan.stripePriceId = reader.textFormOrEmpty("stripe_price_id");
    plan.trafficLimit = reader.integerOr("traffic_limit", 0);
    plan.devicesNumber = reader.integerOr("devices_number", 0);
    return plan;
}

Json toJson(const Plan& plan) {
    return Json{
        {"id", json_fields::nullable(plan.id)},
        {"key", plan.key},
        {"name", plan.name},
        {"price_cents", plan.priceCents},
        {"currency", plan.currency},
        {"interval", plan.interval},
        {"stripe_price_id", plan.stripePriceId},
        {"traffic_limit", plan.trafficLimit},
        {"devices_number", plan.devicesNumber},
    };
}

}  // namespace vorn
