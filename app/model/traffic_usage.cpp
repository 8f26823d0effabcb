/*
 * Turns a user statistics object into a TrafficUsage: for each figure the newer key is looked up,
 * then the older one, and the value found goes through readCount.
 */
#include "app/model/traffic_usage.h"

#include "app/core/text.h"
#include "app/model/json_fields.h"

namespace vorn {
namespace {

const Json* present(const Json& stats, const char* key) {
    const auto found = stats.find(key);
    return found != stats.end() && !found->is_null() ? &*found : nullptr;
}

// Integers go first so that they stay exact; the real 12.9 gives 12, the text " 42 " gives 42, and
// the text "12.9" or a true gives 0.
std::int64_t readCount(const Json& value) {
    if (json_fields::isInteger(value)) {
        return json_fields::integerValue(value);
    }
    if (const auto real = json_fields::realValue(value)) {
        return json_fields::truncateToInteger(*real);
    }
    return json_fields::parseDecimal(core::trimmedText(json_fields::textForm(value))).value_or(0);
}

}  // namespace

TrafficUsage trafficUsageFromJson(const Json& stats) {
    TrafficUsage usage;
    if (!stats.is_object()) {
        return usage;
    }
    if (const Json* used = present(stats, "traffic_used")) {
        usage.used = readCount(*used);
    } else if (const Json* old = present(stats, "usage")) {
        usage.used = readCount(*old);
    }
    // A limit that is present but unreadable becomes 0, while an absent one stays nullopt.
    if (const Json* limit = present(stats, "traffic_limit")) {
        usage.limit = readCount(*limit);
    } else if (const Json* old = present(stats, "limit")) {
        usage.limit = readCount(*old);
    }
    return usage;
}

}  // namespace vorn
