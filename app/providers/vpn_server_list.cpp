/*
 * Fetches the service's VPN servers, keeps an encoded copy of them in the preferences store, and
 * orders a list by TCP connect time. getServers refreshes that copy whenever a fetch succeeds and
 * reads it back when one fails. testLatency starts several lanes over one shared LatencyRun. Each
 * lane takes the next untried server, measures it through _measureLatency and _tcpPing, and writes
 * the result at that server's index. When the lanes have ended, the results are copied into the
 * caller's list and the list is sorted.
 */
#include "app/providers/vpn_server_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/clock.h"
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

core::Task<std::vector<VpnServer>> VpnServerList::getServers() {
    // Carried out of the handler because C++ does not allow co_await inside a catch block, and the
    // log call below has to be awaited.
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        std::vector<Json> listed = co_await api_->fetchServers();
        std::vector<VpnServer> servers;
        servers.reserve(listed.size());
        for (const Json& element : listed) {
            servers.push_back(vpnServerFromJson(element));
        }
        // Still inside the try, so an exception from reading a record or from caching leads to the
        // local copy just as a failed request does. An empty list is stored too and replaces the
        // earlier copy.
        cacheServers(servers);
        co_return servers;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    // Logged as a step of the session controller, whose list this is.
    std::string line = operationFailedLine("VpnProvider", "getServers", failure, stackTrace);
    co_await AppLogger::log(std::move(line));
    std::vector<VpnServer> cached = loadCachedServers();
    // An empty copy counts as no copy: the caller gets the original failure rather than an empty
    // list that looks like an answer.
    if (cached.empty()) {
        std::rethrow_exception(failure);
    }
    co_return cached;
}

void VpnServerList::cacheServers(const std::vector<VpnServer>& servers) {
    Json list = Json::array();
    for (const VpnServer& server : servers) {
        list.push_back(toJson(server));
    }
    // The dump is compact (-1), and invalid UTF-8 in a server's text is written as the replacement
    // character; the default handler would throw and nothing would be stored.
    preferences_.setString(kCachedServersKey, SecurityKey().encodeWithKey(list.dump(
                                                  -1, ' ', false, Json::error_handler_t::replace)));
}

std::vector<VpnServer> VpnServerList::loadCachedServers() {
    try {
        const std::optional<std::string> stored = preferences_.getString(kCachedServersKey);
        if (!stored || stored->empty()) {
            return {};
        }
        // Must mirror cacheServers: decode first, then parse. Text that does not parse throws and
        // ends in the handler below, so the caller sees an empty list.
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

// What the attempts of one latency test share: the servers to try, where the next attempt
// starts, the end of the test, and the results so far.
struct VpnServerList::LatencyRun {
    // An index means the same server in `targets`, `latencies` and the caller's list. `targets`
    // may be the shorter one: 600 servers give 500 targets and 600 latencies.
    std::vector<std::pair<std::string, std::int64_t>> targets;
    std::size_t next = 0;
    std::chrono::steady_clock::time_point deadline;
    std::vector<std::int64_t> latencies;
};

// Turns every failure into a value, so that one refused or slow server does not end the lane that
// measures it and leave the rest untried.
core::Task<std::int64_t> VpnServerList::_measureLatency(std::string host, std::int64_t port,
                                                        std::chrono::milliseconds limit) {
    try {
        const std::int64_t latency =
            co_await core::withTimeout(_tcpPing(std::move(host), port, limit), limit);
        co_return latency;
    } catch (...) {
        co_return kFailedLatency;
    }
}

core::Task<void> VpnServerList::_testInTurn(std::shared_ptr<LatencyRun> run) {
    while (run->next < run->targets.size()) {
        // Taken and advanced before the co_await below, so a lane that runs meanwhile gets a
        // different server. Nothing is locked here: the lanes must not run in parallel on several
        // threads.
        const std::size_t index = run->next++;
        // Each attempt gets what is left of the whole test, not a fresh limit: one that starts
        // 1300 ms into the 2 s gets 700 ms. The cast drops fractions, so less than one millisecond
        // counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            run->deadline - core::currentClock().now());
        if (left <= std::chrono::milliseconds::zero()) {
            // The index just taken needs no result: its latency was preset to kFailedLatency.
            co_return;
        }
        const auto& target = run->targets[index];
        const std::int64_t latency = co_await _measureLatency(target.first, target.second, left);
        run->latencies[index] = latency;
    }
}

// The list is borrowed across the co_await, so the caller must keep it alive and its size
// unchanged until the task ends; the results are sized before the wait and indexed by the list's
// size after it.
core::Task<void> VpnServerList::testLatency(std::vector<VpnServer>& servers) {
    // Shared, not borrowed from this frame: an attempt given up by a caller's own time limit
    // runs on until its connect ends.
    auto run = std::make_shared<LatencyRun>();
    const std::size_t tested = std::min(servers.size(), kMaxServersTested);
    for (std::size_t i = 0; i < tested; ++i) {
        run->targets.emplace_back(servers[i].host, servers[i].port);
    }
    run->latencies.assign(servers.size(), kFailedLatency);
    run->deadline = core::currentClock().now() + kLatencyLimit;
    std::vector<core::Task<void>> lanes;
    // Never more lanes than servers to try: 5 servers get 5 lanes, 500 get 32 that share the work.
    for (std::size_t i = 0; i < std::min(tested, kMaxConnectsInFlight); ++i) {
        lanes.push_back(_testInTurn(run));
    }
    co_await core::whenAll(std::move(lanes));
    for (std::size_t i = 0; i < servers.size(); ++i) {
        servers[i].latency = run->latencies[i];
    }
    // Stable, so equal latencies keep the service's order: A 80, B 9999, C 40, D 9999 becomes C,
    // A, B, D.
    std::stable_sort(servers.begin(), servers.end(),
                     [](const VpnServer& a, const VpnServer& b) { return a.latency < b.latency; });
}

core::Task<std::int64_t> VpnServerList::tcpPing(std::string host, std::int64_t port) {
    return _tcpPing(std::move(host), port, kLatencyLimit);
}

core::Task<std::int64_t> VpnServerList::_tcpPing(std::string host, std::int64_t port,
                                                 std::chrono::milliseconds limit) {
    // Checked before the cast to 16 bits, which would wrap silently: 65537 would become port 1. In
    // a latency test this exception ends as kFailedLatency; from tcpPing it reaches the caller.
    if (port < 0 || port > std::numeric_limits<std::uint16_t>::max()) {
        throw std::invalid_argument("Port out of range: " + std::to_string(port));
    }
    // The connector needs a limit of its own; the latency test's serves, so an attempt still
    // open when the test gives up on it is cancelled rather than left to finish.
    const std::chrono::milliseconds elapsed =
        co_await tcp_->connectTime(std::move(host), static_cast<std::uint16_t>(port), limit);
    co_return elapsed.count();
}

core::Task<void> VpnServerList::saveServer(VpnServer server) {
    co_await api_->setServer(std::move(server));
}

core::Task<std::optional<VpnServer>> VpnServerList::storedServer() {
    return api_->getServer();
}

}  // namespace vorn
