#pragma once

// The service's VPN servers for the session controller: the list from the user API with a
// scrambled local copy as fallback, the stored selection, and the latency test that orders the
// list by TCP connect time. It keeps no state of its own beyond the stores it writes.
#include <chrono>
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
    // The latency of a server that did not answer within kLatencyLimit or refused.
    static constexpr std::int64_t kFailedLatency = 9999;

    // `preferences` must outlive this object.
    VpnServerList(std::shared_ptr<const ApiService> api, platform::PreferencesStore& preferences,
                  std::shared_ptr<platform::TcpConnector> tcp);

    // The service's list, kept as the local copy; the local copy when the service fails. Throws
    // the service's failure when there is no local copy either.
    core::Task<std::vector<VpnServer>> getServers();
    void cacheServers(const std::vector<VpnServer>& servers);
    // The local copy; empty when there is none or it cannot be read (it is kept all the same).
    std::vector<VpnServer> loadCachedServers();

    // Measures every server at once (each bounded by kLatencyLimit) and sorts by latency.
    core::Task<void> testLatency(std::vector<VpnServer>& servers);
    // The connect time in whole milliseconds; throws when no connection can be made.
    core::Task<std::int64_t> tcpPing(std::string host, std::int64_t port);

    // The selection as stored by saveServer, if any.
    core::Task<std::optional<VpnServer>> storedServer();
    core::Task<void> saveServer(VpnServer server);

  private:
    core::Task<std::int64_t> _measureLatency(std::string host, std::int64_t port);

    std::shared_ptr<const ApiService> api_;
    platform::PreferencesStore& preferences_;
    std::shared_ptr<platform::TcpConnector> tcp_;
};

}  // namespace vorn
