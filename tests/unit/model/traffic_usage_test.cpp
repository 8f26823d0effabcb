// The traffic statistics answer read as used traffic and limit: both key generations, numbers in
// every form the service has sent, and nothing read from what is not there.
#include "app/model/traffic_usage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace vorn {
namespace {

TEST(TrafficUsageRecord, StatisticsReadAsTheServiceMeantThem) {
    struct Case {
        const char* name;
        Json stats;
        TrafficUsage usage;
    };
    const std::vector<Case> cases{
        {"usage as text", {{"usage", "500"}}, {500, std::nullopt}},
        {"fraction truncated", {{"traffic_used", 12.9}, {"traffic_limit", 100}}, {12, 100}},
        {"null traffic_used falls back", {{"traffic_used", nullptr}, {"usage", 7}}, {7, {}}},
        {"newer keys win",
         {{"traffic_used", 1}, {"usage", 2}, {"traffic_limit", 3}, {"limit", 4}},
         {1, 3}},
        {"limit under its short key", {{"traffic_used", " 42 "}, {"limit", "2048"}}, {42, 2048}},
        {"unreadable values", {{"traffic_used", "12.5"}, {"traffic_limit", "lots"}}, {0, 0}},
        {"too large saturates",
         {{"traffic_used", Json::parse("18446744073709551615")}},
         {std::numeric_limits<std::int64_t>::max(), std::nullopt}},
        {"nothing at all", Json::object(), {0, std::nullopt}},
        {"not an object", Json::array({1, 2}), {0, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trafficUsageFromJson(c.stats), c.usage);
    }
}

}  // namespace
}  // namespace vorn
