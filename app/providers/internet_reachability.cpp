/*
 * Judges the network by two separate readings: a connectivity check followed by a lookup of the
 * probe host, and the state of one physical interface under the sysfs folder. An exception in the
 * first becomes false and in the second true, so a broken reading neither lets a reconnect begin
 * nor counts as a loss. The start check joins the two, and the object keeps no results between
 * calls.
 */
#include "app/providers/internet_reachability.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/platform/physical_network.h"
#include "app/providers/xray_client_config.h"
#include "app/utils/console_print.h"

namespace vorn {
namespace {

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// The connectivity monitor that every controller shares, made on first use.
std::shared_ptr<platform::ConnectivityMonitor> appConnectivityMonitor() {
    static std::shared_ptr<platform::ConnectivityMonitor> monitor =
        std::make_shared<platform::NetworkConnectivityMonitor>();
    return monitor;
}

}  // namespace

InternetReachability::InternetReachability(Sources sources) : sources_(std::move(sources)) {}

platform::ConnectivityMonitor& InternetReachability::connectivity() {
    if (!sources_.connectivity) {
        // The fallback is kept in sources_, so later checks and subscriptions reach the same
        // monitor.
        sources_.connectivity = appConnectivityMonitor();
    }
    return *sources_.connectivity;
}

core::Task<bool> InternetReachability::hasRealInternet() {
    try {
        const platform::ConnectionKinds kinds = co_await connectivity().checkConnectivity();
        // An empty list counts as offline, and so does a single none among other kinds; neither
        // case reaches the lookup.
        if (kinds.empty() ||
            std::find(kinds.begin(), kinds.end(), platform::ConnectionKind::none) != kinds.end()) {
            co_return false;
        }
        const std::string probeHost = sources_.probeHost.value_or(core::appSettings().probeHost);
        const std::vector<std::string> addresses =
            co_await sources_.resolver->lookup(probeHost, kLookupLimit);
        // Only the first address counts: an answer whose first entry is empty gives false even if
        // a later one is filled.
        co_return !addresses.empty() && !addresses.front().empty();
    } catch (...) {
        co_return false;
    }
}

core::Task<bool> InternetReachability::hasPhysicalNetworkUp() {
    co_return co_await hasLinuxPhysicalNetworkUp();
}

core::Task<bool> InternetReachability::hasLinuxPhysicalNetworkUp() {
    std::string failure;
    try {
        // Names go into a /sys/class/net path; one that could leave the interface's folder is
        // treated as absent.
        std::string name =
            platform::physical_network::recordedPhysicalInterface(sources_.routeStateFile)
                .value_or("");
        // The recorded name is preferred because the default route may already lead into the
        // tunnel; the route is queried only when the record gives no usable name.
        if (!platform::physical_network::isPlainInterfaceName(name)) {
            // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
            std::vector<std::string> query{"ip", "-4", "route", "show", "default"};
            const platform::ProcessResult route =
                co_await sources_.processes->run(std::move(query), kRouteQueryLimit);
            name = platform::physical_network::defaultRouteDevice(route.standardOutput);
        }
        // The state of the loopback or of the tunnel itself says nothing about the physical link,
        // so either name is treated as unresolved.
        if (!platform::physical_network::isPlainInterfaceName(name) || name == "lo" ||
            name == kTunnelInterfaceName) {
            consolePrint("Internet watchdog: Linux physical interface was not resolved");
            co_return true;
        }
        const platform::physical_network::InterfaceReading reading =
            platform::physical_network::readInterface(sources_.sysClassNet, name);
        consolePrint("Internet watchdog: Linux physical interface " + name +
                     " operState=" + reading.operState + " carrier=" + reading.carrier +
                     " up=" + boolText(reading.up));
        co_return reading.up;
    } catch (...) {
        failure = core::describeException(std::current_exception());
    }
    // Only a positively detected down interface may end a session.
    consolePrint("Internet watchdog: Linux physical adapter check failed: " + failure);
    co_return true;
}

core::Task<bool> InternetReachability::canStartAfterInternetReturned() {
    // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
    const bool physicalUp = co_await hasPhysicalNetworkUp();
    // A down interface ends the check before any lookup. An undecided reading arrives here as
    // true, which leaves the decision to the internet check.
    if (!physicalUp) {
        co_return false;
    }
    co_return co_await hasRealInternet();
}

}  // namespace vorn
