#pragma once

// A plan on sale, as listed by the user API. Read leniently: the plan list comes from several
// service versions that disagree on the type of "id".
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct Plan {
    std::optional<std::int64_t> id;
    std::string key;
    std::string name;
    std::int64_t priceCents = 0;
    std::string currency;
    std::string interval;
    // The price identifier sent to the checkout endpoint.
    std::string stripePriceId;
    std::int64_t trafficLimit = 0;
    std::int64_t devicesNumber = 0;

    bool operator==(const Plan&) const = default;
};

// Throws RecordFormatError on the first field that breaks its rule.
Plan planFromJson(const Json& json);

// The nine keys in field order.
Json toJson(const Plan& plan);

}  // namespace vorn
