#pragma once

// The service's VPN servers for the session controller: the list from the user API with a
// scrambled local copy as fallback, the stored selection, and the latency test that orders the
// list by TCP connect time. It keeps no state of its own beyond the stores it writes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/task.h"
#include "app/model/vpn_server.h"
#include "app/platform/preferences_store.h"
#include "app/platform/tcp_connector.h"
#include "app/services/api_service.h"

namespace vorn {

class VpnServerList {
  public:
    // Preferences store key of the local copy of the list.
    static constexpr char kCachedServersKey[] = "cached_servers";
    static constexpr std::chrono::seconds kLatencyLimit{2};
    // The latency of a server that did not answer within kLatencyLimit or refused, and of one
    // the test did not reach.
    static constexpr std::int64_t kFailedLatency = 9999;
    // The service decides how many servers there are, so it would decide how many name lookups
    // and connects the client makes at once (a port scan on its behalf; descriptors run out):
    // the test keeps this many attempts in flight and tries this many servers at most.
    static constexpr std::size_t kMaxConnectsInFlight = 32;
    static constexpr std::size_t kMaxServersTested = 500;

    // `preferences` must outlive this object.
    VpnServerList(std::shared_ptr<const ApiService> api, platform::PreferencesStore& preferences,
                  std::shared_ptr<platform::TcpConnector> tcp);

    // The service's list, kept as the local copy; the local copy when the service fails. Throws
    // the service's failure when there is no local copy either.
    core::Task<std::vector<VpnServer>> getServers();
    void cacheServers(const std::vector<VpnServer>& servers);
    // The local copy; empty when there is none or it cannot be read (it is kept all the same).
    std::vector<VpnServer> loadCachedServers();

    // Measures the servers in list order, kMaxConnectsInFlight at a time, and sorts them by
    // latency. The whole test ends kLatencyLimit after it started: an attempt still open then is
    // given up, and a server it did not reach by then (or beyond the first kMaxServersTested)
    // reads kFailedLatency.
    core::Task<void> testLatency(std::vector<VpnServer>& servers);
    // The connect time in whole milliseconds; throws when no connection can be made.
    core::Task<std::int64_t> tcpPing(std::string host, std::int64_t port);

    // The selection as stored by saveServer, if any.
    core::Task<std::optional<VpnServer>> storedServer();
    core::Task<void> saveServer(VpnServer server);

  private:
    struct LatencyRun;

    // Tries the run's next server until none is left or the run's time is up.
    core::Task<void> _testInTurn(std::shared_ptr<LatencyRun> run);
    // The connect time, or kFailedLatency when it fails or `limit` passes first.
    core::Task<std::int64_t> _measureLatency(std::string host, std::int64_t port,
                                             std::chrono::milliseconds limit);
    core::Task<std::int64_t> _tcpPing(std::string host, std::int64_t port,
                                      std::chrono::milliseconds limit);

    std::shared_ptr<const ApiService> api_;
    platform::PreferencesStore& preferences_;
    std::shared_ptr<platform::TcpConnector> tcp_;
};

}  // namespace vorn
