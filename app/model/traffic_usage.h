#pragma once

// The account's traffic as the user statistics endpoint reports it (GET /api/user/stats): the
// traffic used and, when the plan has one, its limit. The service has sent both under two names
// over time; the newer name wins when both are present.
#include <cstdint>
#include <optional>

#include "app/model/json.h"

namespace vorn {

struct TrafficUsage {
    std::int64_t used = 0;
    std::optional<std::int64_t> limit;

    bool operator==(const TrafficUsage&) const = default;
};

// "traffic_used" (else "usage") and "traffic_limit" (else "limit"); a null counts as absent. Each
// figure is a number truncated, or a text trimmed and read as a whole number; anything else
// gives 0. Never throws: an answer that is not an object gives no traffic and no limit.
TrafficUsage trafficUsageFromJson(const Json& stats);

}  // namespace vorn
