// Tests the internet check with a connectivity monitor and a resolver that report what each row
// of the table sets; the real monitor and resolver have tests of their own (tests/platform).
#include "app/services/network_service.h"

#include <gtest/gtest.h>

#include "app/core/settings.h"
#include "app/core/testing/run_task.h"
#include "tests/support/fake_network.h"

namespace vorn {
namespace {

using core::testing::runTask;
using platform::ConnectionKind;
using test_support::FakeNetwork;

// What the fake network reports and what must follow from it. The last field tells the two ways of
// being offline apart: decided by the monitor alone, or after the probe lookup.
struct Row {
    const char* name;
    platform::ConnectionKinds kinds;
    bool monitorFails;
    std::vector<std::string> addresses;
    bool lookupFails;
    bool online;
    bool looksUp;
};

TEST(NetworkService, AnswersFromTheConnectionKindsAndTheProbeLookup) {
    // Online takes two steps. The monitor must report at least one kind and no none among them, so
    // wifi together with none is offline, as are an empty list and a failing monitor. Then the
    // probe lookup must give a non-empty first address; a usable second one does not make up for
    // an empty first.
    const Row rows[] = {
        {"wired, probe resolves",
         {ConnectionKind::ethernet},
         false,
         {"192.0.2.1"},
         false,
         true,
         true},
        {"wifi and vpn, probe resolves",
         {ConnectionKind::wifi, ConnectionKind::vpn},
         false,
         {"2001:db8::1", "192.0.2.1"},
         false,
         true,
         true},
        {"no connection", {ConnectionKind::none}, false, {"192.0.2.1"}, false, false, false},
        {"a kind and none",
         {ConnectionKind::wifi, ConnectionKind::none},
         false,
         {"192.0.2.1"},
         false,
         false,
         false},
        {"empty kind list", {}, false, {"192.0.2.1"}, false, false, false},
        {"monitor fails", {ConnectionKind::wifi}, true, {"192.0.2.1"}, false, false, false},
        {"DNS broken", {ConnectionKind::ethernet}, false, {}, true, false, true},
        {"no address", {ConnectionKind::ethernet}, false, {}, false, false, true},
        {"first address empty",
         {ConnectionKind::ethernet},
         false,
         {"", "192.0.2.1"},
         false,
         false,
         true},
    };
    for (const Row& row : rows) {
        // A new network for each row, since it also records the lookups and one row's record would
        // spoil the next row's checks. It is shared, so the test can still read it while the
        // service's fakes use it.
        auto network = std::make_shared<FakeNetwork>();
        network->kinds = row.kinds;
        network->monitorFails = row.monitorFails;
        network->addresses = row.addresses;
        network->lookupFails = row.lookupFails;
        auto service = test_support::fakeNetworkService(network, "probe.example");

        EXPECT_EQ(runTask(service->hasInternetConnection()), row.online) << row.name;
        if (row.looksUp) {
            // Comparing the whole list also proves that the host was looked up once.
            EXPECT_EQ(network->lookedUp, std::vector<std::string>{"probe.example"}) << row.name;
            // The lookup is given three seconds, which bounds how long a broken DNS can hold up
            // the check.
            EXPECT_EQ(network->limits.at(0), std::chrono::seconds(3)) << row.name;
        } else {
            // Without a connection no lookup is sent, so the answer does not wait for DNS.
            EXPECT_TRUE(network->lookedUp.empty()) << row.name;
        }
    }
}

TEST(NetworkService, EveryCheckAsksANewMonitor) {
    auto network = std::make_shared<FakeNetwork>();
    auto service = test_support::fakeNetworkService(network);
    EXPECT_TRUE(runTask(service->hasInternetConnection()));
    // Changes the state between two checks on the same service; a monitor or an answer kept from
    // the first would still report online.
    network->kinds = {ConnectionKind::none};
    EXPECT_FALSE(runTask(service->hasInternetConnection()));
    EXPECT_EQ(network->monitorsMade, 2);
}

TEST(NetworkService, WithoutAProbeHostOfItsOwnItResolvesTheSettingsOne) {
    core::Settings settings = core::defaultSettings();
    settings.probeHost = "probe.settings.example";
    // Set before the service is built and asked, so the test holds whether the host is read at
    // construction or at the check.
    core::setAppSettings(settings);
    auto network = std::make_shared<FakeNetwork>();
    // The service gets a function that makes monitors, not a monitor, which is what lets it ask a
    // new one for each check. No probe host is passed, so the one from the settings has to be
    // used.
    NetworkService service(
        [network] { return std::make_unique<test_support::FakeMonitor>(network); },
        std::make_shared<test_support::FakeResolver>(network));
    EXPECT_TRUE(runTask(service.hasInternetConnection()));
    EXPECT_EQ(network->lookedUp, std::vector<std::string>{"probe.settings.example"});
    // The settings are shared by the whole process, so the defaults go back for the tests that run
    // later.
    core::setAppSettings(core::defaultSettings());
}

}  // namespace
}  // namespace vorn
