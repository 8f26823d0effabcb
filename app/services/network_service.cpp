/*
 * Answers the connectivity question in two stages: the monitor's connection kinds can rule a
 * connection out cheaply, and only then does a name lookup have to confirm it.
 */
#include "app/services/network_service.h"

#include <algorithm>
#include <utility>

#include "app/core/settings.h"

namespace vorn {

NetworkService::NetworkService()
    : NetworkService([] { return std::make_unique<platform::NetworkConnectivityMonitor>(); },
                     std::make_shared<platform::GioHostResolver>()) {}

NetworkService::NetworkService(MonitorFactory monitors,
                               std::shared_ptr<platform::HostResolver> resolver,
                               std::optional<std::string> probeHost)
    : monitors_(std::move(monitors)),
      resolver_(std::move(resolver)),
      probeHost_(std::move(probeHost)) {}

// The language guarantees that the local static is built once, on first use, even when several
// threads arrive together.
std::shared_ptr<const NetworkService> NetworkService::standard() {
    static const auto instance = std::make_shared<const NetworkService>();
    return instance;
}

core::Task<bool> NetworkService::hasInternetConnection() const {
    try {
        std::unique_ptr<platform::ConnectivityMonitor> monitor = monitors_();
        platform::ConnectionKinds kinds = co_await monitor->checkConnectivity();
        // A single "none" outweighs any other kind in the list.
        if (kinds.empty() ||
            std::ranges::find(kinds, platform::ConnectionKind::none) != kinds.end()) {
            co_return false;
        }
        // Without a host of its own, the service reads the settings anew on each check.
        std::string host = probeHost_.value_or(core::appSettings().probeHost);
        std::vector<std::string> addresses = co_await resolver_->lookup(host, kLookupLimit);
        co_return !addresses.empty() && !addresses.front().empty();
    } catch (...) {
        co_return false;
    }
}

}  // namespace vorn
