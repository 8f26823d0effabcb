// The internet watchdog: ends a session whose physical network or tunnel traffic is lost, and
// reconnects by itself once real internet is back, when it was the watchdog that ended it.
#include <algorithm>
#include <utility>

#include "app/core/clock.h"
#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/core/waits.h"
#include "app/providers/vpn_provider.h"
#include "app/services/v2ray_channel.h"
#include "app/utils/console_print.h"

namespace vorn {
namespace {

// Must equal the name that tunInbound gives the interface; otherwise the tunnel's own state could
// be read as that of the physical link.
constexpr char kTunnelInterface[] = "vorn_vpn0";

std::chrono::system_clock::time_point now() {
    return core::currentClock().wallNow();
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// An empty list gives "[]", so the log still shows that a change came with no kinds.
std::string describeKinds(const platform::ConnectionKinds& kinds) {
    std::string text = "[";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::string(platform::connectionKindName(kinds[i]));
    }
    return text + "]";
}

// Sets a flag for the life of a coroutine step and clears it on every way out, failures and
// the step's destruction included.
class FlagWhile {
  public:
    // The flag is held by reference and must outlive the guard. Starting a guard on a flag that is
    // already set would clear it too early, so callers test the flag first.
    explicit FlagWhile(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagWhile() { flag_ = false; }
    // A copy would clear the flag when it died, while the first guard still counted on it.
    FlagWhile(const FlagWhile&) = delete;
    FlagWhile& operator=(const FlagWhile&) = delete;

  private:
    bool& flag_;
};

// The connectivity monitor that every controller shares, made on first use.
std::shared_ptr<platform::ConnectivityMonitor> appConnectivityMonitor() {
    // A function-local static is built once, at the first call, even if several threads arrive
    // together.
    static std::shared_ptr<platform::ConnectivityMonitor> monitor =
        std::make_shared<platform::NetworkConnectivityMonitor>();
    return monitor;
}

}  // namespace

// What one watchdog run counts; a new run starts from zero.
struct VpnProvider::WatchdogRun {
    // Kept for the whole run because an automatic reconnect has to start the session for the same
    // user.
    std::optional<User> user;
    // Both counters hold failures in a row, not totals: a good reading of the same kind sets its
    // counter back to zero.
    int physicalLossCount = 0;
    int tunnelFailureCount = 0;
};

// A monitor that is already set is kept; the shared one is only taken when there is none.
platform::ConnectivityMonitor& VpnProvider::connectivity() {
    if (!connectivity_) {
        connectivity_ = appConnectivityMonitor();
    }
    return *connectivity_;
}

// Needs both a reported connection and a name lookup that answers. Any failure counts as no
// internet, the opposite of the physical check below, because this answer permits a start and must
// not do so on a guess.
core::Task<bool> VpnProvider::hasRealInternet() {
    try {
        const platform::ConnectionKinds kinds = co_await connectivity().checkConnectivity();
        // One "none" in the list means offline, even beside other kinds.
        if (kinds.empty() ||
            std::find(kinds.begin(), kinds.end(), platform::ConnectionKind::none) != kinds.end()) {
            co_return false;
        }
        const std::string probeHost = probeHost_.value_or(core::appSettings().probeHost);
        const std::vector<std::string> addresses =
            co_await resolver_->lookup(probeHost, kLookupLimit);
        co_return !addresses.empty() && !addresses.front().empty();
    } catch (...) {
        co_return false;
    }
}

core::Task<bool> VpnProvider::hasPhysicalNetworkUp() {
    co_return co_await hasLinuxPhysicalNetworkUp();
}

// Looks for the physical interface in the recorded route state first, then in the default IPv4
// route, and reads its state from sysfs. Every doubtful outcome, an unresolved name or an
// exception, is answered with true.
core::Task<bool> VpnProvider::hasLinuxPhysicalNetworkUp() {
    std::string failure;
    try {
        // Names go into a /sys/class/net path; one that could leave the interface's folder is
        // treated as absent.
        std::string name =
            platform::physical_network::recordedPhysicalInterface(routeStateFile_).value_or("");
        if (!platform::physical_network::isPlainInterfaceName(name)) {
            // Named first: g++ 12 cannot keep a braced list alive across a co_await.
            std::vector<std::string> query{"ip", "-4", "route", "show", "default"};
            const platform::ProcessResult route =
                co_await processes_->run(std::move(query), kRouteQueryLimit);
            name = platform::physical_network::defaultRouteDevice(route.standardOutput);
        }
        // The name may now come from the command's output, so it is checked again. Loopback and
        // the tunnel are refused because their state says nothing about the physical link; the
        // default route can well point at the tunnel.
        if (!platform::physical_network::isPlainInterfaceName(name) || name == "lo" ||
            name == kTunnelInterface) {
            consolePrint("Internet watchdog: Linux physical interface was not resolved");
            co_return true;
        }
        const platform::physical_network::InterfaceReading reading =
            platform::physical_network::readInterface(sysClassNet_, name);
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

// The physical check answers true when it cannot tell, so it can only rule a start out; the lookup
// in hasRealInternet has the last word.
core::Task<bool> VpnProvider::canStartAfterInternetReturned() {
    // Awaited results are named before they are tested: built by g++ 12, a co_await written
    // directly as an if condition left the awaiting frame suspended for good.
    const bool physicalUp = co_await hasPhysicalNetworkUp();
    if (!physicalUp) {
        co_return false;
    }
    co_return co_await hasRealInternet();
}

// Replaces whatever run was there. The old subscription and timer go before the scope is replaced,
// so no callback of theirs can start a wait in the new scope. The reconnect flags and the attempt
// count are not touched here and carry over.
void VpnProvider::startInternetWatchdog(std::optional<User> user) {
    connectivitySubscription_.cancel();
    watchdogTimer_.reset();
    connectivityWaits_ = std::make_unique<core::TaskScope>();

    // The subscription, the timer and the checks share this object. A check left from an earlier
    // run keeps its own one alive and cannot change the counts of the new run.
    auto run = std::make_shared<WatchdogRun>();
    run->user = std::move(user);
    connectivitySubscription_ =
        connectivity().changed.subscribe([this, run](const platform::ConnectionKinds& kinds) {
            consolePrint("Internet watchdog: connectivity changed: " + describeKinds(kinds));
            connectivityWaits_->spawn(_dispatchAfterConnectivityChange(run));
        });
    watchdogTimer_ = std::make_unique<core::PeriodicTimer>(kWatchdogPeriod,
                                                           [this, run] { _dispatchWatchdog(run); });
}

// Ends the sources of new checks and the waits still settling. Checks already spawned in scope_
// are not cancelled here.
void VpnProvider::stopInternetWatchdog() {
    connectivitySubscription_.cancel();
    watchdogTimer_.reset();
    connectivityWaits_->cancelAll();
    autoReconnectInProgress_ = false;
    watchdogGraceUntil_.reset();
}

core::Task<void> VpnProvider::_dispatchAfterConnectivityChange(std::shared_ptr<WatchdogRun> run) {
    // Gives the network time to settle before it is judged. A burst of changes starts one wait for
    // each; checks that then overlap are dropped by the in-progress flags.
    co_await core::sleep(kConnectivitySettle);
    _dispatchWatchdog(run);
}

void VpnProvider::_dispatchWatchdog(const std::shared_ptr<WatchdogRun>& run) {
    // The check runs in the controller's own scope: a new run replacing this one must not cut
    // short a check that is stopping or restarting the session.
    if (_isConnectedNow()) {
        scope_.spawn(checkWhileRunning(run));
    } else {
        scope_.spawn(tryAutoReconnectIfNeeded(run));
    }
}

core::Task<void> VpnProvider::checkWhileRunning(std::shared_ptr<WatchdogRun> run) {
    if (watchdogCheckInProgress_ || autoReconnectInProgress_) {
        co_return;
    }
    // The session may have ended between the dispatch and this point. This handover must come
    // before the flag is set below, since tryAutoReconnectIfNeeded returns at once when it finds
    // watchdogCheckInProgress_ set.
    if (!_isConnectedNow()) {
        co_await tryAutoReconnectIfNeeded(std::move(run));
        co_return;
    }
    if (watchdogGraceUntil_ && now() < *watchdogGraceUntil_) {
        consolePrint("Internet watchdog: inside VPN start grace window");
        co_return;
    }
    FlagWhile checking(watchdogCheckInProgress_);

    // The physical link is tested first because a tunnel cannot work without it; a tunnel failure
    // is counted only while the link is up.
    const bool physicalUp = co_await hasPhysicalNetworkUp();
    if (physicalUp) {
        run->physicalLossCount = 0;
        const bool tunnelWorks = co_await V2RayChannel::checkLinuxTunnel();
        if (tunnelWorks) {
            if (run->tunnelFailureCount != 0) {
                consolePrint("Internet watchdog: VPN internet recovered, resetting failures");
            }
            run->tunnelFailureCount = 0;
            co_return;
        }
        // With a limit of 3, the results fail, fail, good, fail give 1, 2, 0, 1, and the session
        // goes on. Only failures in a row reach the limit.
        ++run->tunnelFailureCount;
        consolePrint("Internet watchdog: VPN tunnel internet failed " +
                     std::to_string(run->tunnelFailureCount) + "/" +
                     std::to_string(kTunnelFailureLimit));
        if (run->tunnelFailureCount < kTunnelFailureLimit) {
            co_return;
        }
        run->tunnelFailureCount = 0;
        autoReconnectPending_ = true;
        watchdogGraceUntil_.reset();
        // The watchdog is asked to stay because its timer and events are what later bring the
        // session back, through autoReconnectPending_.
        co_await stopVpn({.userRequested = false, .keepInternetWatchdog = true});
        _setState(VpnViewState::reconnectRequired, "VPN tunnel lost internet",
                  VpnErrorCode::noInternet);
        co_return;
    }

    ++run->physicalLossCount;
    // Tunnel failures from before the loss say nothing about the tunnel once the link returns, so
    // that count starts again.
    run->tunnelFailureCount = 0;
    consolePrint("Internet watchdog: physical network loss " +
                 std::to_string(run->physicalLossCount) + "/" + std::to_string(kPhysicalLossLimit));
    if (run->physicalLossCount >= kPhysicalLossLimit) {
        run->physicalLossCount = 0;
        co_await stopBecauseInternetLost();
    }
}

core::Task<void> VpnProvider::stopBecauseInternetLost() {
    // The physical check was awaited before this call, and the session may have ended meanwhile;
    // then there is nothing to stop and no reconnect to plan.
    if (!_isConnectedNow()) {
        co_return;
    }
    consolePrint("Internet watchdog: confirmed physical internet loss, stopping VPN");
    autoReconnectPending_ = true;
    watchdogGraceUntil_.reset();
    co_await stopVpn({.userRequested = false, .keepInternetWatchdog = true});
    _markDisconnected();
    _setState(VpnViewState::reconnectRequired, std::nullopt, VpnErrorCode::noInternet);
}

core::Task<void> VpnProvider::tryAutoReconnectIfNeeded(std::shared_ptr<WatchdogRun> run) {
    // There is no co_await between this test and the two guards below, so another task on the same
    // thread cannot pass the test before the flags are set.
    if (watchdogCheckInProgress_ || autoReconnectInProgress_ || !autoReconnectPending_ ||
        _isConnectedNow() || !selectedServer_) {
        co_return;
    }
    FlagWhile checking(watchdogCheckInProgress_);
    FlagWhile reconnecting(autoReconnectInProgress_);

    const bool canStart = co_await canStartAfterInternetReturned();
    if (!canStart) {
        consolePrint("Internet watchdog: auto reconnect waiting for real internet");
        co_return;
    }
    // Tested only once internet is back, so ticks spent offline use up no attempts. With a limit
    // of 3, attempts 1, 2 and 3 run and the next pass gives up; clearing the pending flag makes
    // later ticks return at the first test.
    if (autoReconnectAttempts_ >= kAutoReconnectLimit) {
        autoReconnectPending_ = false;
        _setState(VpnViewState::reconnectRequired, std::nullopt, VpnErrorCode::autoReconnectFailed);
        co_return;
    }
    ++autoReconnectAttempts_;
    // Copied before the pause, because selectedServer_ may change while this coroutine is
    // suspended.
    VpnServer server = *selectedServer_;
    // _resolveActiveVpnUuid falls back on currentUser_, so it has to hold this run's user before
    // the start.
    currentUser_ = run->user;
    consolePrint("Internet watchdog: internet returned, auto reconnect attempt " +
                 std::to_string(autoReconnectAttempts_));

    co_await core::sleep(kReconnectPause);
    // The link can drop again during the pause. The attempt is already counted then, but the
    // reconnect stays pending for a later tick.
    const bool stillCanStart = co_await canStartAfterInternetReturned();
    if (!stillCanStart) {
        co_return;
    }
    co_await startVpn(run->user, std::move(server));
    // Success is read from the connection state. After a start that did not connect, the pending
    // flag and the raised attempt count remain, so later ticks try again up to the limit.
    if (_isConnectedNow()) {
        autoReconnectPending_ = false;
        autoReconnectAttempts_ = 0;
        run->physicalLossCount = 0;
        run->tunnelFailureCount = 0;
    }
}

}  // namespace vorn
