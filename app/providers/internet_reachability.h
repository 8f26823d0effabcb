#pragma once

// The readings the session controller takes of the machine's network: whether there is real
// internet (a connection, and the probe host resolves), and whether the physical interface that
// carried the default route before the tunnel took it over is still up. Every reading that
// cannot decide about the physical interface answers "up": only an interface positively found
// down may end a session.
//
// While the engine blocks traffic (the tunnel is down and the block kept), the probe host's
// lookup can never succeed: the block rejects DNS outside the tunnel. The check for real
// internet is then a TCP connect to the VPN server, the one destination the block lets through.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/core/task.h"
#include "app/platform/connectivity_monitor.h"
#include "app/platform/host_resolver.h"
#include "app/platform/process_runner.h"
#include "app/platform/route_change_monitor.h"
#include "app/platform/sleep_monitor.h"
#include "app/platform/tcp_connector.h"

namespace vorn {

// The VPN server a kept block lets through, as the server record names it.
struct ServerEndpoint {
    std::string host;
    std::int64_t port = 0;

    bool operator==(const ServerEndpoint&) const = default;
};

class InternetReachability {
  public:
    static constexpr std::chrono::seconds kLookupLimit{3};
    static constexpr std::chrono::seconds kRouteQueryLimit{3};
    static constexpr std::chrono::seconds kServerConnectLimit{3};

    // What the readings use. An empty connectivity monitor means the one the whole app shares,
    // made on first use; an empty probe host means the one of the settings.
    struct Sources {
        std::shared_ptr<platform::ConnectivityMonitor> connectivity;
        std::shared_ptr<platform::HostResolver> resolver;
        std::shared_ptr<platform::ProcessRunner> processes;
        std::shared_ptr<platform::TcpConnector> tcp;
        std::optional<std::string> probeHost;
        std::filesystem::path sysClassNet;
        std::filesystem::path routeStateFile;
        // Empty: the kernel's own notices, watched from first use.
        std::shared_ptr<platform::RouteChangeMonitor> routeChanges;
        // The machine's sleep and resume; empty: logind's, followed from first use.
        std::shared_ptr<platform::SleepMonitor> sleep;
    };

    explicit InternetReachability(Sources sources);

    // A connection of some kind, and the probe host resolves within kLookupLimit to an address;
    // through a kept block, a TCP connect to `blockedServer` within kServerConnectLimit instead.
    // Never fails: every failure answers false.
    core::Task<bool> hasRealInternet(std::optional<ServerEndpoint> blockedServer = std::nullopt);
    // False only when the physical interface was positively found down.
    core::Task<bool> hasPhysicalNetworkUp();
    core::Task<bool> hasLinuxPhysicalNetworkUp();
    // The physical interface is up and there is real internet.
    core::Task<bool> canStartAfterInternetReturned(
        std::optional<ServerEndpoint> blockedServer = std::nullopt);
    // Looks up a server's host name while names still resolve (before a start) and keeps its
    // first address for the connect through a later block. Failures keep what was known.
    core::Task<void> rememberServerAddress(std::string host);

    // Whether the route helper's state says its block is in place.
    bool blockRecorded() const;

    platform::ConnectivityMonitor& connectivity();
    platform::RouteChangeMonitor& routeChanges();
    platform::SleepMonitor& sleep();

  private:
    core::Task<bool> _connectsThroughBlock(ServerEndpoint server);

    Sources sources_;
    // Host name -> the address it last resolved to.
    std::map<std::string, std::string> serverAddresses_;
};

}  // namespace vorn
