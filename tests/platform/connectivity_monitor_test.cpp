// Tests the connectivity monitor against /sys/class/net trees built in a temporary folder (one
// table row per kind of interface) and a GNetworkMonitor the test controls, checking the kinds
// reported and when the change signal fires.
#include "app/platform/connectivity_monitor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/core/testing/run_task.h"
#include "tests/platform/fake_network_monitor.h"
#include "tests/support/temp_folder.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;
using Kind = ConnectionKind;

// One interface in the fake tree: its attribute files, and subfolders or links that mark it.
struct FakeInterface {
    // The name becomes the interface's folder under the root. Each entry in files is written as an
    // attribute file there, and each marker becomes an empty subfolder whose presence alone is the
    // information.
    std::string name;
    std::map<std::string, std::string> files;
    std::vector<std::string> markers;
};

// Adds to whatever the root already holds and rewrites files of the same name, so a test can call
// it again to bring up another interface while a monitor is using the tree.
void plant(const fs::path& root, const FakeInterface& interface) {
    fs::path folder = root / interface.name;
    fs::create_directories(folder);
    for (const auto& [file, text] : interface.files) {
        std::ofstream(folder / file) << text << "\n";
    }
    for (const auto& marker : interface.markers) {
        fs::create_directories(folder / marker);
    }
}

// Carrier stays 1 whatever the state, so WiredCableOut and WiredDormant can only be told from
// WiredUp by operstate. The device marker is what sets this apart from the veth0 row, which has
// the same type but counts as other.
FakeInterface wired(std::string name, std::string state = "up") {
    return {std::move(name), {{"operstate", state}, {"carrier", "1"}, {"type", "1"}}, {"device"}};
}

// Operstate and carrier are the same as in TunnelWithUnknownState, which counts as up, so the
// loopback has to be left out for what it is and not for its state.
FakeInterface loopback() {
    return {"lo", {{"operstate", "unknown"}, {"carrier", "1"}, {"type", "772"}}, {}};
}

// The name becomes part of the test's name, where gtest accepts no spaces or dashes.
struct KindsCase {
    std::string name;
    std::vector<FakeInterface> interfaces;
    ConnectionKinds expected;
};

class KindsFromSysfs : public ::testing::TestWithParam<KindsCase> {};

TEST_P(KindsFromSysfs, ReportsTheKindsOfInterfacesThatAreUp) {
    TempFolder root;
    for (const auto& interface : GetParam().interfaces) {
        plant(root.path(), interface);
    }
    // Whole lists are compared, so a wrong order or a kind listed twice fails as well as a missing
    // one.
    EXPECT_EQ(connectionKindsFromSysfs(root.path()), GetParam().expected);
}

// Several rows come in pairs that differ in one fact. An unknown operstate counts as up with
// carrier 1 but not without a carrier file, and wireless is recognised either by the uevent text
// or by the folder. In the last row a tunnel, two wired cards and a wireless one give wifi,
// ethernet, vpn: sorted by kind, with the two cards merged into one entry.
INSTANTIATE_TEST_SUITE_P(
    Trees, KindsFromSysfs,
    ::testing::Values(
        KindsCase{"OnlyLoopback", {loopback()}, {Kind::none}},
        KindsCase{"NoTreeAtAll", {}, {Kind::none}},
        KindsCase{"WiredUp", {loopback(), wired("enp3s0")}, {Kind::ethernet}},
        KindsCase{"WiredCableOut", {wired("enp3s0", "down")}, {Kind::none}},
        KindsCase{"WiredDormant", {wired("enp3s0", "dormant")}, {Kind::none}},
        KindsCase{
            "WirelessByDevType",
            {{"wlp2s0",
              {{"operstate", "up"}, {"type", "1"}, {"uevent", "DEVTYPE=wlan\nINTERFACE=wlp2s0"}},
              {"device"}}},
            {Kind::wifi}},
        KindsCase{"WirelessByFolder",
                  {{"wlan0", {{"operstate", "up"}, {"type", "1"}}, {"device", "wireless"}}},
                  {Kind::wifi}},
        KindsCase{"MobileBroadband",
                  {{"wwan0", {{"operstate", "up"}, {"uevent", "DEVTYPE=wwan"}}, {}}},
                  {Kind::mobile}},
        KindsCase{
            "TunnelWithUnknownState",
            {{"vorn_vpn0", {{"operstate", "unknown"}, {"carrier", "1"}, {"type", "65534"}}, {}}},
            {Kind::vpn}},
        KindsCase{"TunnelWithoutCarrier",
                  {{"vorn_vpn0", {{"operstate", "unknown"}, {"type", "65534"}}, {}}},
                  {Kind::none}},
        KindsCase{"VirtualEthernetPair",
                  {{"veth0", {{"operstate", "up"}, {"type", "1"}}, {}}},
                  {Kind::other}},
        KindsCase{
            "SeveralKindsInEnumOrderOnce",
            {loopback(),
             {"vorn_vpn0", {{"operstate", "unknown"}, {"carrier", "1"}, {"type", "65534"}}, {}},
             wired("eth1"),
             wired("eth0"),
             {"wlan0", {{"operstate", "up"}, {"type", "1"}}, {"wireless"}}},
            {Kind::wifi, Kind::ethernet, Kind::vpn}}),
    [](const auto& row) { return row.param.name; });

// Starts every test with one wired interface that is up. The fixture owns the fake network monitor
// and releases it last, after the monitors that the tests create as locals.
class NetworkConnectivityMonitorTest : public ::testing::Test {
  protected:
    NetworkConnectivityMonitorTest() { plant(root.path(), wired("eth0")); }
    ~NetworkConnectivityMonitorTest() override { g_object_unref(network); }

    TempFolder root;
    GNetworkMonitor* network = testing::newFakeNetworkMonitor();
};

// eth0 stays up in the tree throughout; only the availability flag changes between the two checks,
// so the second answer comes from the flag overriding the interfaces.
TEST_F(NetworkConnectivityMonitorTest, UnreachableNetworkIsNoneWhateverTheInterfaces) {
    NetworkConnectivityMonitor monitor(root.path(), network);
    EXPECT_EQ(core::testing::runTask(monitor.checkConnectivity()), ConnectionKinds{Kind::ethernet});
    testing::setFakeNetworkAvailable(network, false);
    EXPECT_EQ(core::testing::runTask(monitor.checkConnectivity()), ConnectionKinds{Kind::none});
}

TEST_F(NetworkConnectivityMonitorTest, EmitsTheNewListOnlyWhenItChanged) {
    NetworkConnectivityMonitor monitor(root.path(), network);
    std::vector<ConnectionKinds> reported;
    auto subscription =
        monitor.changed.subscribe([&](const ConnectionKinds& kinds) { reported.push_back(kinds); });

    // The fake emits on each of these calls, changed or not. The first finds ethernet as before
    // and reports nothing, the second reports none, the third repeats none and is silent, and the
    // last finds both interfaces and reports wifi, ethernet.
    testing::setFakeNetworkAvailable(network, true);
    testing::setFakeNetworkAvailable(network, false);
    testing::setFakeNetworkAvailable(network, false);
    // Planted while the network is unavailable, so the new interface can first show in the report
    // set off by the next line.
    plant(root.path(), {"wlan0", {{"operstate", "up"}}, {"wireless"}});
    testing::setFakeNetworkAvailable(network, true);

    EXPECT_EQ(reported, (std::vector<ConnectionKinds>{{Kind::none}, {Kind::wifi, Kind::ethernet}}));
}

TEST_F(NetworkConnectivityMonitorTest, NoSignalAfterTheMonitorIsGone) {
    std::vector<ConnectionKinds> reported;
    {
        NetworkConnectivityMonitor monitor(root.path(), network);
        auto subscription = monitor.changed.subscribe(
            [&](const ConnectionKinds& kinds) { reported.push_back(kinds); });
    }
    // The fake network outlives the monitor, so a handler left connected to it would be called
    // here on a destroyed object.
    testing::setFakeNetworkAvailable(network, false);
    EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace vorn::platform
