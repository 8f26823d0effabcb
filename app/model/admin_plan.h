#pragma once

// A plan as the admin console edits it.
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct AdminPlan {
    std::int64_t id = 0;
    std::string key;
    std::string name;
    std::int64_t priceCents = 0;
    std::optional<std::string> currency;
    std::optional<std::string> interval;
    std::optional<std::string> stripePriceId;
    std::int64_t trafficLimit = 0;
    std::int64_t devicesNumber = 0;

    bool operator==(const AdminPlan&) const = default;
};

// Strict reader; throws RecordFormatError on the first field that breaks its rule.
AdminPlan adminPlanFromJson(const Json& json);

// Every key except "id", in field order.
Json toJson(const AdminPlan& plan);

}  // namespace vorn
