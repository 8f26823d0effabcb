#include "app/providers/internet_reachability.h"

#include <gio/gio.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "app/core/gobject_ptr.h"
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

// A name that may stand for the physical network: neither loopback nor the tunnel.
bool isPhysicalName(const std::string& name) {
    return platform::physical_network::isPlainInterfaceName(name) && name != "lo" &&
           name != kTunnelInterfaceName;
}

// The first default route's device that is neither loopback nor the tunnel, which out-ranks the
// uplinks' routes; empty when there is none.
std::string firstPhysicalRouteDevice(const std::string& ipRouteOutput) {
    std::istringstream lines(ipRouteOutput);
    std::string line;
    while (std::getline(lines, line)) {
        std::string device = platform::physical_network::defaultRouteDevice(line);
        if (isPhysicalName(device)) {
            return device;
        }
    }
    return std::string();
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

platform::RouteChangeMonitor& InternetReachability::routeChanges() {
    if (!sources_.routeChanges) {
        sources_.routeChanges = std::make_shared<platform::NetlinkRouteChangeMonitor>();
    }
    return *sources_.routeChanges;
}

platform::SleepMonitor& InternetReachability::sleep() {
    if (!sources_.sleep) {
        sources_.sleep = std::make_shared<platform::LogindSleepMonitor>();
    }
    return *sources_.sleep;
}

core::Task<bool> InternetReachability::hasRealInternet(
    std::optional<ServerEndpoint> blockedServer) {
    try {
        const platform::ConnectionKinds kinds = co_await connectivity().checkConnectivity();
        if (kinds.empty() ||
            std::find(kinds.begin(), kinds.end(), platform::ConnectionKind::none) != kinds.end()) {
            co_return false;
        }
        if (blockedServer) {
            const bool reached = co_await _connectsThroughBlock(std::move(*blockedServer));
            co_return reached;
        }
        const std::string probeHost = sources_.probeHost.value_or(core::appSettings().probeHost);
        const std::vector<std::string> addresses =
            co_await sources_.resolver->lookup(probeHost, kLookupLimit);
        co_return !addresses.empty() && !addresses.front().empty();
    } catch (...) {
        co_return false;
    }
}

core::Task<bool> InternetReachability::_connectsThroughBlock(ServerEndpoint server) {
    if (server.port <= 0 || server.port > 65535) {
        co_return false;
    }
    auto known = serverAddresses_.find(server.host);
    std::string address = known != serverAddresses_.end() ? known->second : server.host;
    try {
        co_await sources_.tcp->connectTime(
            std::move(address), static_cast<std::uint16_t>(server.port), kServerConnectLimit);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

core::Task<void> InternetReachability::rememberServerAddress(std::string host) {
    if (core::GObjectPtr<GInetAddress>(g_inet_address_new_from_string(host.c_str()))) {
        co_return;
    }
    try {
        const std::vector<std::string> addresses =
            co_await sources_.resolver->lookup(host, kLookupLimit);
        if (!addresses.empty() && !addresses.front().empty()) {
            serverAddresses_[host] = addresses.front();
        }
    } catch (...) {
        // Names do not resolve through a block: the address found before stays in use.
    }
}

bool InternetReachability::blockRecorded() const {
    return platform::physical_network::recordedBlock(sources_.routeStateFile);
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
        // A recorded interface that is gone was unplugged, unless another one carries the
        // default route now (Wi-Fi to a cable, before the repin has recorded the new one).
        const bool recordedGone = platform::physical_network::isPlainInterfaceName(name) &&
                                  !std::filesystem::exists(sources_.sysClassNet / name);
        if (recordedGone) {
            consolePrint("Internet watchdog: Linux physical interface " + name + " is gone");
        }
        if (recordedGone || !platform::physical_network::isPlainInterfaceName(name)) {
            // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
            std::vector<std::string> query{"ip", "-4", "route", "show", "default"};
            const platform::ProcessResult route =
                co_await sources_.processes->run(std::move(query), kRouteQueryLimit);
            std::string routed =
                recordedGone ? firstPhysicalRouteDevice(route.standardOutput)
                             : platform::physical_network::defaultRouteDevice(route.standardOutput);
            if (!recordedGone || isPhysicalName(routed)) {
                name = std::move(routed);
            }
        }
        if (!isPhysicalName(name)) {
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

core::Task<bool> InternetReachability::canStartAfterInternetReturned(
    std::optional<ServerEndpoint> blockedServer) {
    // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
    const bool physicalUp = co_await hasPhysicalNetworkUp();
    if (!physicalUp) {
        co_return false;
    }
    co_return co_await hasRealInternet(std::move(blockedServer));
}

}  // namespace vorn
