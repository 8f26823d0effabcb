#pragma once

// The readings the session controller takes of the machine's network: whether there is real
// internet (a connection, and the probe host resolves), and whether the physical interface that
// carried the default route before the tunnel took it over is still up. Every reading that
// cannot decide about the physical interface answers "up": only an interface positively found
// down may end a session.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/task.h"
#include "app/platform/connectivity_monitor.h"
#include "app/platform/host_resolver.h"
#include "app/platform/process_runner.h"

namespace vorn {

class InternetReachability {
  public:
    static constexpr std::chrono::seconds kLookupLimit{3};
    static constexpr std::chrono::seconds kRouteQueryLimit{3};

    // What the readings use. An empty connectivity monitor means the one the whole app shares,
    // made on first use; an empty probe host means the one of the settings.
    struct Sources {
        std::shared_ptr<platform::ConnectivityMonitor> connectivity;
        std::shared_ptr<platform::HostResolver> resolver;
        std::shared_ptr<platform::ProcessRunner> processes;
        std::optional<std::string> probeHost;
        std::filesystem::path sysClassNet;
        std::filesystem::path routeStateFile;
    };

    explicit InternetReachability(Sources sources);

    // A connection of some kind, and the probe host resolves within kLookupLimit to an address.
    // Never fails: every failure answers false.
    core::Task<bool> hasRealInternet();
    // False only when the physical interface was positively found down.
    core::Task<bool> hasPhysicalNetworkUp();
    core::Task<bool> hasLinuxPhysicalNetworkUp();
    // The physical interface is up and there is real internet.
    core::Task<bool> canStartAfterInternetReturned();

    platform::ConnectivityMonitor& connectivity();

  private:
    Sources sources_;
};

}  // namespace vorn
