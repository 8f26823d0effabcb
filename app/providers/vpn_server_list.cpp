/*
 * Fetches the list of VPN servers, keeps an encoded copy in the preferences and orders servers by
 * how fast they accept a TCP connection. A successful fetch refreshes the copy, and a failed one
 * is logged and answered from it. The latency test runs one bounded ping per server and turns each
 * failure into a fixed value, so one dead server cannot spoil the test. Saving and reading the
 * chosen server is passed straight to the API service.
 */
#include "app/providers/vpn_server_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/core/when_all.h"
#include "app/core/with_timeout.h"
#include "app/model/json.h"
#include "app/utils/app_logger.h"
#include "app/utils/console_print.h"
#include "app/utils/log_lines.h"
#include "app/utils/security_key.h"

namespace vorn {

VpnServerList::VpnServerList(std::shared_ptr<const ApiService> api,
                             platform::PreferencesStore& preferences,
                             std::shared_ptr<platform::TcpConnector> tcp)
    : api_(std::move(api)), preferences_(preferences), tcp_(std::move(tcp)) {}

// The fetch, the conversion and the caching share one try block, so an exception from any of them
// leads to the cached list. A fetched list that is empty is still a success: it replaces the
// cached one and is returned.
core::Task<std::vector<VpnServer>> VpnServerList::getServers() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        std::vector<Json> listed = co_await api_->fetchServers();
        std::vector<VpnServer> servers;
        servers.reserve(listed.size());
        for (const Json& element : listed) {
            servers.push_back(vpnServerFromJson(element));
        }
        cacheServers(servers);
        co_return servers;
    } catch (...) {
        // Kept for after the handler, where the log call can be awaited; co_await is not allowed
        // inside a catch block.
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    // Logged as a step of the session controller, whose list this is.
    std::string line = operationFailedLine("VpnProvider", "getServers", failure, stackTrace);
    co_await AppLogger::log(std::move(line));
    std::vector<VpnServer> cached = loadCachedServers();
    // An empty result covers a missing, unreadable or empty cache alike. The caller then gets the
    // fetch failure itself, not a cache error.
    if (cached.empty()) {
        std::rethrow_exception(failure);
    }
    co_return cached;
}

void VpnServerList::cacheServers(const std::vector<VpnServer>& servers) {
    // Made an array from the start, so that an empty list is stored as [] and not as null.
    Json list = Json::array();
    for (const VpnServer& server : servers) {
        list.push_back(toJson(server));
    }
    preferences_.setString(kCachedServersKey, SecurityKey().encodeWithKey(list.dump(
                                                  -1, ' ', false, Json::error_handler_t::replace)));
}

// Undoes cacheServers step by step, so the encoding and the JSON shape must change in both.
// Restoring is all or nothing: an exception from one element drops the whole list.
std::vector<VpnServer> VpnServerList::loadCachedServers() {
    try {
        const std::optional<std::string> stored = preferences_.getString(kCachedServersKey);
        if (!stored || stored->empty()) {
            return {};
        }
        const Json decoded = Json::parse(SecurityKey().decodeWithKey(*stored));
        if (!decoded.is_array()) {
            return {};
        }
        std::vector<VpnServer> servers;
        servers.reserve(decoded.size());
        for (const Json& element : decoded) {
            servers.push_back(vpnServerFromJson(element));
        }
        return servers;
    } catch (const std::exception& failure) {
        consolePrint(std::string("Failed to restore cached servers: ") + failure.what());
    }
    return {};
}

// The host is taken by value so that the coroutine owns it while suspended. Catching everything
// here keeps one failed ping from failing the whole group.
core::Task<std::int64_t> VpnServerList::_measureLatency(std::string host, std::int64_t port) {
    try {
        co_return co_await core::withTimeout(tcpPing(std::move(host), port), kLatencyLimit);
    } catch (...) {
        co_return kFailedLatency;
    }
}

// The vector is held by reference across the wait, so the caller must keep it alive and leave its
// size and order alone until the task ends.
core::Task<void> VpnServerList::testLatency(std::vector<VpnServer>& servers) {
    std::vector<core::Task<std::int64_t>> pings;
    pings.reserve(servers.size());
    for (const VpnServer& server : servers) {
        pings.push_back(_measureLatency(server.host, server.port));
    }
    // Every server at once: the whole test takes one limit, whatever the number of servers.
    std::vector<std::int64_t> latencies = co_await core::whenAll(std::move(pings));
    for (std::size_t i = 0; i < servers.size(); ++i) {
        servers[i].latency = latencies[i];
    }
    // Stable, so equal times keep their earlier order: A 80, B 40, C 40 becomes B, C, A.
    std::stable_sort(servers.begin(), servers.end(),
                     [](const VpnServer& a, const VpnServer& b) { return a.latency < b.latency; });
}

core::Task<std::int64_t> VpnServerList::tcpPing(std::string host, std::int64_t port) {
    // Checked before the cast below, which would wrap silently: 65537 would become port 1. Within
    // the latency test this exception ends up as kFailedLatency.
    if (port < 0 || port > std::numeric_limits<std::uint16_t>::max()) {
        throw std::invalid_argument("Port out of range: " + std::to_string(port));
    }
    // The connector needs a limit of its own; the latency test's bound serves, so an attempt
    // still open when the test gives up on it is cancelled rather than left to finish.
    const std::chrono::milliseconds elapsed = co_await tcp_->connectTime(
        std::move(host), static_cast<std::uint16_t>(port), kLatencyLimit);
    co_return elapsed.count();
}

core::Task<void> VpnServerList::saveServer(VpnServer server) {
    co_await api_->setServer(std::move(server));
}

core::Task<std::optional<VpnServer>> VpnServerList::storedServer() {
    // Hands on the service's own task without being a coroutine itself, so a failure reaches
    // whoever awaits it.
    return api_->getServer();
}

}  // namespace vorn
