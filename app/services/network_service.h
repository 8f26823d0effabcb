#pragma once

// Does this machine have working internet right now? Asked after a network failure, to tell a
// missing connection from an unavailable service. A connection kind alone is not enough (a
// captive or broken network still has one), so the answer also needs a name lookup of the probe
// host to succeed within a few seconds.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/task.h"
#include "app/platform/connectivity_monitor.h"
#include "app/platform/host_resolver.h"

namespace vorn {

class NetworkService {
  public:
    using MonitorFactory = std::function<std::unique_ptr<platform::ConnectivityMonitor>()>;

    static constexpr std::chrono::seconds kLookupLimit{3};

    // The machine's own connectivity monitor and resolver, and the probe host of the settings.
    NetworkService();
    // `monitors` makes a new monitor for every check; without `probeHost` the settings' one is
    // used.
    NetworkService(MonitorFactory monitors, std::shared_ptr<platform::HostResolver> resolver,
                   std::optional<std::string> probeHost = std::nullopt);

    // The instance that every user of the default shares; it holds no state.
    static std::shared_ptr<const NetworkService> standard();

    // Never throws: every failure answers false.
    core::Task<bool> hasInternetConnection() const;

  private:
    MonitorFactory monitors_;
    std::shared_ptr<platform::HostResolver> resolver_;
    std::optional<std::string> probeHost_;
};

}  // namespace vorn
