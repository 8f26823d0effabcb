// Tests the route change monitor on the kernel's real notices. The program runs alone in private
// user and network namespaces (in_private_network.sh), where it may change routes and addresses
// of its own loopback interface: a default route, a more specific route through a gateway or an
// address is a change that settles; a subnet without gateway, a host route (the route helper's
// pins) and anything on the ignored interface (the tunnel's) are not.
#include "app/platform/route_change_monitor.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace vorn::platform {
namespace {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds or `limit` has passed; whether `done` held.
template <typename Done>
bool runLoop(std::chrono::milliseconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return done();
}

void ip(const std::string& arguments) {
    ASSERT_EQ(std::system(("ip " + arguments).c_str()), 0) << arguments;
}

// Two commands: a change comes as a burst of notices, as a DHCP client makes them.
struct Change {
    const char* name;
    const char* burst[2];
    const char* ignoredInterface;
    bool settles;
};

class RouteChangeMonitorTest : public ::testing::TestWithParam<Change> {};

TEST_P(RouteChangeMonitorTest, SettlesOnceForTheChangesThatMatter) {
    const Change& change = GetParam();
    NetlinkRouteChangeMonitor monitor(change.ignoredInterface);
    ASSERT_TRUE(monitor.watching());
    int settled = 0;
    core::Subscription counting = monitor.settled.subscribe([&settled] { ++settled; });

    for (const char* command : change.burst) {
        ip(command);
    }
    if (change.settles) {
        EXPECT_TRUE(runLoop(10s, [&settled] { return settled > 0; }));
    }
    // Long enough for a second report, which must not come.
    runLoop(RouteChangeMonitor::kSettle + 500ms, [] { return false; });
    EXPECT_EQ(settled, change.settles ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RouteChangeMonitorTest,
    ::testing::Values(
        Change{"DefaultRoute",
               {"-4 route add default dev lo metric 10", "-4 route add default dev lo metric 11"},
               "vorn_vpn0",
               true},
        Change{"Address",
               {"addr add 192.0.2.9/32 dev lo", "addr add 192.0.2.10/32 dev lo"},
               "vorn_vpn0",
               true},
        Change{"DefaultRouteGone",
               {"-4 route del default dev lo metric 10", "-4 route del default dev lo metric 11"},
               "vorn_vpn0",
               false},
        Change{"HalvesOfTheAddressSpaceThroughAGateway",
               {"-4 route add 0.0.0.0/1 via 192.0.2.1 dev lo onlink",
                "-4 route add 128.0.0.0/1 via 192.0.2.1 dev lo onlink"},
               "vorn_vpn0",
               true},
        Change{"SubnetWithoutGateway",
               {"-4 route add 10.0.0.0/8 dev lo", "-4 route add 172.16.0.0/12 dev lo"},
               "vorn_vpn0",
               false},
        Change{"HostRoute",
               {"-4 route add 198.51.100.7/32 dev lo", "-4 route add 198.51.100.8/32 dev lo"},
               "vorn_vpn0",
               false},
        Change{"DefaultRouteOfTheIgnoredInterface",
               {"-4 route add default dev lo metric 20", "-4 route del default dev lo metric 20"},
               "lo",
               false}),
    [](const ::testing::TestParamInfo<Change>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorn::platform
