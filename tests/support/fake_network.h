// Test support: a NetworkService whose answer the test decides, through a connectivity monitor
// and a resolver that report what the test set, and count how often they were asked.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/platform/connectivity_monitor.h"
#include "app/platform/host_resolver.h"
#include "app/services/network_service.h"

namespace test_support {

// State shared by the test and the fakes, which read it at each call, so a test can change a field
// between calls. The defaults describe a machine that is online.
struct FakeNetwork {
    vorn::platform::ConnectionKinds kinds{vorn::platform::ConnectionKind::ethernet};
    bool monitorFails = false;
    std::vector<std::string> addresses{"192.0.2.1"};
    bool lookupFails = false;

    // Counts monitors created by the service's factory, not connectivity checks.
    int monitorsMade = 0;
    std::vector<std::string> lookedUp;
    // One entry per lookup, at the same index as its host in lookedUp.
    std::vector<std::chrono::milliseconds> limits;
};

class FakeMonitor final : public vorn::platform::ConnectivityMonitor {
  public:
    explicit FakeMonitor(std::shared_ptr<FakeNetwork> network) : network_(std::move(network)) {}
    vorn::core::Task<vorn::platform::ConnectionKinds> checkConnectivity() override {
        if (network_->monitorFails) {
            // The co_return below makes this a coroutine, so the exception goes into the task
            // instead of leaving the call directly.
            throw std::runtime_error("monitor failed");
        }
        co_return network_->kinds;
    }

  private:
    std::shared_ptr<FakeNetwork> network_;
};

class FakeResolver final : public vorn::platform::HostResolver {
  public:
    explicit FakeResolver(std::shared_ptr<FakeNetwork> network) : network_(std::move(network)) {}
    vorn::core::Task<std::vector<std::string>> lookup(std::string host,
                                                      std::chrono::milliseconds limit) override {
        // Recorded before the failure check, so failed lookups are counted too.
        network_->lookedUp.push_back(host);
        network_->limits.push_back(limit);
        if (network_->lookupFails) {
            throw std::runtime_error("lookup failed");
        }
        co_return network_->addresses;
    }

  private:
    std::shared_ptr<FakeNetwork> network_;
};

inline std::shared_ptr<const vorn::NetworkService> fakeNetworkService(
    const std::shared_ptr<FakeNetwork>& network, std::string probeHost = "probe.example") {
    // The factory makes a new monitor at each call, while one resolver serves all lookups. Both
    // hold the shared state, so it lives as long as the service does.
    return std::make_shared<const vorn::NetworkService>(
        [network] {
            ++network->monitorsMade;
            return std::make_unique<FakeMonitor>(network);
        },
        std::make_shared<FakeResolver>(network), std::move(probeHost));
}

// Online: an Ethernet link and a probe host that resolves. Offline: no connection at all.
inline std::shared_ptr<const vorn::NetworkService> networkWithInternet(bool online) {
    auto network = std::make_shared<FakeNetwork>();
    if (!online) {
        network->kinds = {vorn::platform::ConnectionKind::none};
    }
    return fakeNetworkService(network);
}

}  // namespace test_support
