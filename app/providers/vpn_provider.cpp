// The session: start, stop, status following, save and restore, the clock, the error texts and
// the choice of server; the watchdog, server list and client id are the parts' own.
#include "app/providers/vpn_provider.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/core/clock.h"
#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/core/text.h"
#include "app/core/url_policy.h"
#include "app/core/waits.h"
#include "app/exceptions/vpn_channel_exception.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/xray_client_config.h"
#include "app/services/api_client.h"
#include "app/services/api_error_mapper.h"
#include "app/services/device_bootstrap_service.h"
#include "app/services/device_identity_service.h"
#include "app/services/v2ray_channel.h"
#include "app/utils/app_logger.h"
#include "app/utils/console_print.h"
#include "app/utils/log_lines.h"
#include "app/utils/security_key.h"

namespace vorn {
namespace {

using std::chrono::system_clock;

constexpr char kAccountNotReady[] = "The VPN account is not ready. Please try again.";
constexpr char kNoClientId[] = "No active VPN client UUID found.";
constexpr char kConnectTimedOut[] = "The VPN could not connect in time. Please try again.";
constexpr char kTunnelProblem[] = "There was a problem connecting to the selected server.";

// Wall time rather than a monotonic clock, because the start time is saved in the preferences and
// must still mean the same after the app restarts.
system_clock::time_point now() {
    return core::currentClock().wallNow();
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// At least two digits, as the clock shows minutes and seconds.
std::string twoDigits(long long value) {
    // The format pads but never cuts: 5 gives 05 and 125 gives 125.
    char text[32];
    std::snprintf(text, sizeof text, "%02lld", value);
    return text;
}

// `text` with every occurrence of `secret` masked. The tail of Xray's log may quote the
// configuration it was given, which carries the VPN client id; no log line may show that.
std::string withoutSecret(std::string text, std::string_view secret) {
    // An empty text is found at every position, so without this exit the loop below would go on
    // inserting masks without end.
    if (secret.empty()) {
        return text;
    }
    // The search resumes behind the four asterisks just written. With the secret ab, xabyab first
    // becomes x****yab; the search from position 5 then finds ab at 6 and gives x****y****.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + 4)) {
        text.replace(at, secret.size(), "****");
    }
    return text;
}

// g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
std::string tunnelFailureLine(const std::string& xrayError, std::string_view clientId) {
    return "VPN tunnel validation failed. Xray error: " +
           (xrayError.empty() ? std::string("No Xray error captured")
                              : withoutSecret(xrayError, clientId));
}

// The user gets a fixed sentence chosen from the engine's error, while the engine's own words go
// only to the log line, with the client id masked.
std::string tunnelFailureMessage(const std::string& xrayError) {
    return xrayError.empty() ? std::string(kTunnelProblem)
                             : VpnProvider::_friendlyXrayError(xrayError);
}

// Clears a flag on every way out of a coroutine, its destruction included.
class ClearOnExit {
  public:
    explicit ClearOnExit(bool& flag) : flag_(flag) {}
    ~ClearOnExit() { flag_ = false; }
    // Not copyable, because the first of two copies to be destroyed would clear the flag while the
    // other still stood for running work.
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

  private:
    bool& flag_;
};

// Keeps the usage state alive until its mark is done, whatever the main page does meanwhile.
core::Task<void> markUsageSession(std::shared_ptr<DeviceUsageProvider> usage, bool begin) {
    // The pointer is a by-value parameter, so the coroutine's frame holds its own share of the
    // usage state until the awaited call ends.
    if (begin) {
        co_await usage->beginSession();
    } else {
        co_await usage->endSession();
    }
}

std::shared_ptr<const ApiService> ownApiService() {
    // Its own client over the HTTP client of the current context, as every state object has.
    return std::make_shared<ApiService>(std::make_shared<ApiClient>());
}

// The device registration of the app, unless the caller brings its own.
VpnClientIdResolver::RegisterDevice registrationOf(VpnProviderDependencies& dependencies,
                                                   const std::shared_ptr<const ApiService>& api,
                                                   platform::PreferencesStore& preferences) {
    // Moved out, so this field of dependencies is not usable after the call.
    if (dependencies.registerDevice) {
        return std::move(dependencies.registerDevice);
    }
    auto bootstrap = std::make_shared<const DeviceBootstrapService>(
        api, std::make_shared<const DeviceIdentityService>(preferences), preferences);
    // The closure owns the bootstrap service, which would otherwise be gone as soon as this
    // function returned.
    return [bootstrap] { return bootstrap->registerDeviceIfNeeded(); };
}

// A free coroutine with by-value parameters: its frame keeps both services alive while it is
// suspended, even if the closure that started it has been destroyed. Captures of a coroutine
// lambda would give no such hold.
core::Task<Json> askTheService(std::shared_ptr<const ApiService> api,
                               std::shared_ptr<const DeviceIdentityService> identity,
                               std::int64_t serverId) {
    const DeviceIdentityResult device = co_await identity->getOrCreateDeviceUid();
    Json reply = co_await api->fetchAccessStatus(device.deviceUid, serverId);
    co_return reply;
}

// The access question of the app: this device's identifier, asked through `api`.
ConnectionFlow::AccessCheck accessCheckOf(VpnProviderDependencies& dependencies,
                                          const std::shared_ptr<const ApiService>& api,
                                          platform::PreferencesStore& preferences) {
    if (dependencies.accessCheck) {
        return std::move(dependencies.accessCheck);
    }
    auto identity = std::make_shared<const DeviceIdentityService>(preferences);
    return
        [api, identity](std::int64_t serverId) { return askTheService(api, identity, serverId); };
}

// One connector for the latency test and the check through a kept block, made on first ask.
std::shared_ptr<platform::TcpConnector> tcpOf(VpnProviderDependencies& dependencies) {
    // The new connector is stored back into dependencies, so the server list and the reachability
    // check, which both ask through this function, share one object. That is also why it is
    // returned as a copy and not moved out.
    if (!dependencies.tcp) {
        dependencies.tcp = std::make_shared<platform::GioTcpConnector>();
    }
    return dependencies.tcp;
}

InternetReachability::Sources reachabilityOf(VpnProviderDependencies& dependencies) {
    // The resolver and the process runner get a platform default when none was given. The other
    // fields are moved on as they are, so an empty one arrives empty. Since this empties
    // dependencies, it can only be used once on the same object.
    return {
        .connectivity = std::move(dependencies.connectivity),
        .resolver = dependencies.resolver ? std::move(dependencies.resolver)
                                          : std::make_shared<platform::GioHostResolver>(),
        .processes = dependencies.processes ? std::move(dependencies.processes)
                                            : std::make_shared<platform::GioProcessRunner>(),
        .tcp = tcpOf(dependencies),
        .probeHost = std::move(dependencies.probeHost),
        .sysClassNet = std::move(dependencies.sysClassNet),
        .routeStateFile = std::move(dependencies.routeStateFile),
        .routeChanges = std::move(dependencies.routeChanges),
        .sleep = std::move(dependencies.sleep),
    };
}

}  // namespace

// Members are built in the order of their declaration, not of this list. The first three must stay
// declared ahead of the parts below them, which are built from them, and reachability_ ahead of
// the watchdog that receives it.
VpnProvider::VpnProvider(VpnProviderDependencies dependencies)
    : api_(dependencies.api ? std::move(dependencies.api) : ownApiService()),
      network_(dependencies.network ? std::move(dependencies.network) : NetworkService::standard()),
      preferences_(dependencies.preferences ? *dependencies.preferences
                                            : platform::PreferencesStore::shared()),
      serverList_(api_, preferences_, tcpOf(dependencies)),
      clientIds_(preferences_, registrationOf(dependencies, api_, preferences_)),
      reachability_(reachabilityOf(dependencies)),
      watchdog_(*this, reachability_),
      connection_(*this, accessCheckOf(dependencies, api_, preferences_), network_) {
    if (dependencies.engineChannel) {
        engineChannel_.emplace(std::move(*dependencies.engineChannel));
    }
}

VpnProvider::~VpnProvider() {
    // Nothing that calls back into this object may outlive it; the watchdog and the operations
    // end with their members, in the reverse order of their making.
    statusSubscription_.cancel();
    connectionTimer_.reset();
}

void VpnProvider::setDeviceUsageProvider(std::shared_ptr<DeviceUsageProvider> provider) {
    deviceUsageProvider_ = std::move(provider);
}

void VpnProvider::_setState(VpnViewState state, std::optional<std::string> error,
                            std::optional<VpnErrorCode> errorCode) {
    // An absent text or code leaves the earlier one standing, so a caller that wants the old text
    // gone resets errorMessage_ first, as a start and a stop do. Listeners are told even when the
    // state stays the same.
    state_ = state;
    if (error) {
        errorMessage_ = std::move(error);
    }
    if (errorCode) {
        errorCode_ = errorCode;
    }
    notifyListeners();
}

bool VpnProvider::_isConnectedNow() const {
    // Both signs are needed: while state_ is reconnectRequired, the status feed still updates
    // isConnected_ without changing the state.
    return state_ == VpnViewState::connected || isConnected_;
}

void VpnProvider::_markDisconnected() {
    // Clears the live connection data only. The selected server, the saved keys and state_ stay,
    // and nobody is notified, so callers follow up with _setState.
    isConnected_ = false;
    connectedAt_.reset();
    _stopTimer();
}

core::Task<void> VpnProvider::startVpn(std::optional<User> user, VpnServer server) {
    // The false marks the user's own start, which makes a failed attempt release the traffic block
    // instead of keeping it.
    return operations_.runToEnd(_startVpn(std::move(user), std::move(server), false));
}

core::Task<void> VpnProvider::stopVpn(VpnStopOptions options) {
    return operations_.runToEnd(_stopVpn(options));
}

core::Task<bool> VpnProvider::repairAbandonedSession() {
    return operations_.runToEnd(V2RayChannel::repair());
}

core::Task<bool> VpnProvider::ensureInternetAvailableBeforeStart() {
    return operations_.runToEnd(_ensureInternetAvailableBeforeStart());
}

core::Task<void> VpnProvider::restoreState() {
    return operations_.runToEnd(_restoreState());
}

core::Task<bool> VpnProvider::getVpnRunning() {
    return operations_.runToEnd(_getVpnRunning());
}

core::Task<std::optional<SetupStatus>> VpnProvider::checkSetup() {
    std::optional<SetupStatus> status = co_await V2RayChannel::checkSetup();
    // Compared first, so that repeated checks with the same answer do not make listeners redraw.
    if (status != setupStatus_) {
        setupStatus_ = status;
        notifyListeners();
    }
    co_return status;
}

core::Task<void> VpnProvider::startSession(std::optional<User> user, VpnServer server) {
    // The true marks an automatic start, so a failure keeps the traffic block. Unlike startVpn,
    // the task is returned directly and does not go through operations_.
    return _startVpn(std::move(user), std::move(server), true);
}

core::Task<void> VpnProvider::stopSessionKeepingWatchdog() {
    // The stopping half of a reconnect. As it is not the user's request, the watchdog's reconnect
    // plan is not forgotten, and both the watchdog and the block stay in place for the start that
    // follows.
    return _stopVpn({.userRequested = false, .keepInternetWatchdog = true, .keepBlocking = true});
}

void VpnProvider::requireReconnect(std::optional<std::string> error, VpnErrorCode code) {
    _setState(VpnViewState::reconnectRequired, std::move(error), code);
}

void VpnProvider::setReconnecting(bool reconnecting) {
    if (isReconnecting_ != reconnecting) {
        isReconnecting_ = reconnecting;
        notifyListeners();
    }
}

core::Task<void> VpnProvider::_startVpn(std::optional<User> user, VpnServer server,
                                        bool automatic) {
    // The flag comes first because state_ turns to preparing only after the internet check in
    // _startSession has been awaited. Until then isStarting_ alone holds off a second start.
    if (isStarting_) {
        consolePrint("startVpn ignored: another start is already in progress");
        co_return;
    }
    if (isConnected_ || state_ == VpnViewState::connected) {
        consolePrint("startVpn ignored: VPN is already running");
        co_return;
    }
    if (isBusy(state_)) {
        consolePrint("startVpn ignored: provider is busy with state " +
                     std::string(toString(state_)));
        co_return;
    }
    isStarting_ = true;
    // Lives to the end of this coroutine, so the flag also covers the recovery below and no new
    // start can overlap the cleanup of a failed one.
    ClearOnExit notStarting(isStarting_);
    consolePrint("startVpn fired");

    // The failure is handled after the try block because the recovery has to be awaited, which a
    // catch block does not allow.
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await _startSession(std::move(user), std::move(server), automatic);
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await _recoverFromFailedStart(failure, std::move(stackTrace), automatic);
    }
}

core::Task<void> VpnProvider::_startSession(std::optional<User> user, VpnServer server,
                                            bool automatic) {
    // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
    const bool online = co_await _ensureInternetAvailableBeforeStart();
    // The check has already set reconnectRequired with the noInternet code, and the engine has not
    // been touched, so there is nothing to clean up or report.
    if (!online) {
        co_return;
    }
    // Read once for each start. The copy in sessionBlocksTraffic_ lets _noteBlockKept judge by
    // what this session was started with, even if the user flips the switch while it runs.
    const TrafficBlockChoice choice = TrafficBlockSettings(preferences_).load();
    sessionBlocksTraffic_ = choice.blockTraffic;
    errorMessage_.reset();
    userRequested_ = false;
    // Opens the kStartSettle window in which _onVpnStatus ignores reports that the engine is not
    // running. That also needs userRequested_ to be false, since a stop asked for by the user must
    // get through.
    startRequestedAt_ = now();
    _setState(VpnViewState::preparing);
    co_await core::nextFrame();

    // Both members are set before the next call because _resolveActiveVpnUuid takes its user and
    // server from them. The server is also what _stopAfterFailedStart and _noteBlockKept look at
    // if the start fails later.
    selectedServer_ = server;
    currentUser_ = user;
    std::optional<std::string> clientId = co_await _resolveActiveVpnUuid();
    // An empty id counts as none. Throwing, rather than setting a state here, sends this case
    // through the recovery in _startVpn, which logs it, cleans up and shows the message.
    if (!clientId || clientId->empty()) {
        throw VpnChannelException(VpnChannelErrorCode::invalidNativeResponse, kAccountNotReady,
                                  kNoClientId);
    }
    std::string configuration = vorn::buildLinuxXrayConfig(server, *clientId);
    if (choice.blockTraffic) {
        // Names do not resolve through the block; the reconnect's check needs the address.
        co_await reachability_.rememberServerAddress(server.host);
    }
    TrafficBlock block{.blockTraffic = choice.blockTraffic,
                       .allowLocalNetwork = choice.allowLocalNetwork,
                       .apiHost = core::urlHost(core::appSettings().apiBaseUrl)};
    _setState(VpnViewState::connecting);
    co_await core::nextFrame();
    co_await core::sleep(std::chrono::milliseconds(100));

    consolePrint("========== VPN START ==========");
    consolePrint("Platform: linux");
    std::exception_ptr startFailure;
    try {
        co_await V2RayChannel::startVpnMethod(
            std::move(configuration),
            std::vector<std::string>(selectedApps_.begin(), selectedApps_.end()), std::move(block));
    } catch (...) {
        // The details are printed here, where the failing step is known, and the same exception is
        // then thrown on to _startVpn for the cleanup.
        startFailure = std::current_exception();
    }
    if (startFailure) {
        consolePrint("V2RayChannel.startVpnMethod FAILED");
        consolePrint("Error: " + core::describeException(startFailure));
        consolePrint(core::currentStackTrace());
        std::rethrow_exception(startFailure);
    }
    consolePrint("V2RayChannel.startVpnMethod completed successfully");

    consolePrint("Checking whether native VPN is really running...");
    // That the start call returned does not yet mean the engine is up, so its running state is
    // polled before anything is recorded as connected.
    const bool running = co_await _waitUntilVpnReallyRunning();
    consolePrint("Native VPN running result: " + boolText(running));
    if (!running) {
        // This case and the tunnel check below return instead of throwing because they bring their
        // own message. They therefore do the recovery's steps themselves: drop the connection
        // data, stop the engine, and set the error state last, once the stop has ended.
        _markDisconnected();
        co_await _stopAfterFailedStart(automatic);
        _setState(VpnViewState::error, kConnectTimedOut);
        co_return;
    }

    // A running engine may still carry no traffic, so the tunnel itself is tested before the
    // session counts as connected.
    const bool tunnelWorks = co_await V2RayChannel::checkLinuxTunnel();
    if (!tunnelWorks) {
        _markDisconnected();
        // Asked for before the stop below, while the engine that met the error has not yet been
        // told to end.
        const std::string xrayError = co_await V2RayChannel::getXrayLastError();
        co_await AppLogger::log(tunnelFailureLine(xrayError, *clientId));
        co_await _stopAfterFailedStart(automatic);
        _setState(VpnViewState::error, tunnelFailureMessage(xrayError));
        co_return;
    }

    publicAddress_ = co_await V2RayChannel::getTunnelAddress();
    isConnected_ = true;
    // Must be set before _startTimer, whose immediate first tick reads it, and before _saveState,
    // which stores it. No await follows in this method, so no other coroutine runs between these
    // steps.
    connectedAt_ = now();
    // With a new tunnel up, the next internet check is no longer told to look through a block kept
    // from an earlier stop.
    blockedServer_.reset();
    // The watchdog leaves a fresh tunnel alone for a while.
    watchdog_.setGraceUntil(now() + InternetWatchdog::kGrace);
    _startTimer();
    watchdog_.start(user);
    _setState(VpnViewState::connected);
    _saveState();
    _markUsageSession(true);
}

core::Task<void> VpnProvider::_recoverFromFailedStart(std::exception_ptr error,
                                                      std::string stackTrace, bool automatic) {
    co_await _logError("startVpn", error, std::move(stackTrace));
    _markDisconnected();
    // A failure of the cleanup is kept apart and only logged. The message shown at the end comes
    // from the original error, which is the one that explains why the start failed.
    std::exception_ptr cleanupFailure;
    std::string cleanupTrace;
    try {
        co_await _stopAfterFailedStart(automatic);
    } catch (...) {
        cleanupFailure = std::current_exception();
        cleanupTrace = core::currentStackTrace();
    }
    if (cleanupFailure) {
        co_await _logError("startVpn.cleanup", cleanupFailure, std::move(cleanupTrace));
    }
    std::string message = co_await _friendlyErrorMessage(error);
    _setState(VpnViewState::error, std::move(message), VpnErrorCode::unknown);
}

core::Task<void> VpnProvider::_stopAfterFailedStart(bool automatic) {
    if (!selectedServer_) {
        co_return;
    }
    // A failed start leaves the engine's block in place. After the user's own start the user
    // sees the error and gets the network back; an automatic reconnect keeps it, so nothing
    // leaves outside the tunnel while the watchdog tries again.
    co_await V2RayChannel::safeStopDesktop(automatic);
    // Comes after the stop because it also reads the block state recorded outside this object,
    // which the stop may change.
    _noteBlockKept(automatic);
}

void VpnProvider::_noteBlockKept(bool kept) {
    // The choice the session started with comes before the stored switch, which serves when this
    // object has started no session, for example after a restore. With kept true and blocking on,
    // the server is noted; with kept false, it is noted only if a block is still on record.
    const bool blocks =
        sessionBlocksTraffic_.value_or(TrafficBlockSettings(preferences_).load().blockTraffic);
    // The helper's state has the last word: a stop that failed halfway may have left the block.
    if (selectedServer_ && ((kept && blocks) || reachability_.blockRecorded())) {
        blockedServer_ = ServerEndpoint{selectedServer_->host, selectedServer_->port};
    } else {
        blockedServer_.reset();
    }
}

core::Task<bool> VpnProvider::_waitUntilVpnReallyRunning() {
    // Each round asks before it pauses, so an engine that is already up costs no delay. A negative
    // answer comes after kRunningChecks questions, each followed by one pause.
    for (int attempt = 0; attempt < kRunningChecks; ++attempt) {
        const bool running = co_await V2RayChannel::getVpnRunning();
        if (running) {
            co_return true;
        }
        co_await core::sleep(kRunningCheckPause);
    }
    co_return false;
}

core::Task<bool> VpnProvider::_ensureInternetAvailableBeforeStart() {
    // When a block was kept, this names the server that the check can use to test the network
    // through it. Otherwise it is empty.
    std::optional<ServerEndpoint> blocked = blockedServer_;
    const bool online = co_await reachability_.hasRealInternet(blocked);
    if (online) {
        co_return true;
    }
    _markDisconnected();
    _setState(VpnViewState::reconnectRequired, std::nullopt, VpnErrorCode::noInternet);
    co_return false;
}

core::Task<void> VpnProvider::_stopVpn(VpnStopOptions options) {
    // A second stop returns at once and does not wait for the first to finish.
    if (state_ == VpnViewState::disconnecting) {
        co_return;
    }
    errorMessage_.reset();
    // Set before the engine is asked to stop, so that _onVpnStatus accepts the resulting report
    // even shortly after a start.
    userRequested_ = options.userRequested;
    if (options.userRequested) {
        // Only the user's own stop cancels the planned reconnect. Doing so on the watchdog's stop
        // would undo the reconnect that the stop belongs to.
        watchdog_.forgetAutoReconnect();
    }
    _setState(VpnViewState::disconnecting);
    consolePrint("stopVpn fired");

    std::exception_ptr failure;
    std::string stackTrace;
    try {
        if (selectedServer_ && !selectedServer_->host.empty()) {
            co_await V2RayChannel::stopVpn(options.keepBlocking);
        } else {
            co_await V2RayChannel::safeStopDesktop(options.keepBlocking);
        }
        // From here on the stop has succeeded. If it throws instead, the connection data, the
        // watchdog and the saved keys are left alone, because the engine may still be running.
        _noteBlockKept(options.keepBlocking);
        _markDisconnected();
        if (!options.keepInternetWatchdog) {
            watchdog_.stop();
        }
        _clearState();
        _markUsageSession(false);
        _setState(VpnViewState::idle);
        userRequested_ = false;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        // Passing false makes no claim of its own about the block after a failed stop, so only the
        // recorded state decides whether the server is noted.
        _noteBlockKept(false);
        co_await _logError("stopVpn", failure, std::move(stackTrace));
        std::string message = co_await _friendlyErrorMessage(failure);
        _setState(VpnViewState::error, std::move(message), VpnErrorCode::unknown);
        userRequested_ = false;
        // The failure is shown as a state and also passed on to the caller. A failed start
        // differs: it ends in the error state without rethrowing the start's exception.
        std::rethrow_exception(failure);
    }
}

void VpnProvider::startListeningVpnStatus() {
    // Keeps it to one subscription, as a second would handle each report twice. After
    // disposeListener the feed can be followed again.
    if (statusSubscription_.active()) {
        return;
    }
    // The callback holds a bare this, which is why the destructor cancels the subscription before
    // the members go.
    statusSubscription_ = V2RayChannel::listenVpnStatus().listen([this](bool running) {
        try {
            _onVpnStatus(running);
        } catch (...) {
            // A report that could not be handled (the preferences file unwritable) must not end
            // the feed; the next change is handled again.
            core::reportZoneError(std::current_exception());
        }
    });
}

void VpnProvider::disposeListener() {
    statusSubscription_.cancel();
}

void VpnProvider::_onVpnStatus(bool running) {
    // Remembered before isConnected_ is overwritten, because usage is marked on a change only: two
    // running reports in a row begin one usage session, not two.
    const bool wasConnected = isConnected_;
    // Without a start by this object there is no settling time, so a restored session takes a
    // report of a stopped engine at once.
    const bool recentStart = startRequestedAt_ && now() - *startRequestedAt_ < kStartSettle;
    if (!running && !userRequested_ && recentStart) {
        // The engine is simply not up yet.
        return;
    }
    isConnected_ = running;
    if (running) {
        if (!wasConnected) {
            _markUsageSession(true);
        }
        // A known start time is kept, whether it was restored or set by a start. The clock begins
        // here only for an engine first noticed through the feed.
        if (!connectedAt_) {
            connectedAt_ = now();
            _startTimer();
        }
        // The feed never lifts reconnectRequired. Listeners learn of the new connection data, but
        // the request to reconnect stays visible and nothing is saved.
        if (state_ == VpnViewState::reconnectRequired) {
            notifyListeners();
        } else {
            _saveState();
            _setState(VpnViewState::connected);
        }
        return;
    }
    connectedAt_.reset();
    _stopTimer();
    if (wasConnected) {
        _markUsageSession(false);
    }
    // The same rule on the way down: while a reconnect is required the saved keys stay too.
    // Otherwise the session is over, and its keys are removed so that a later restore finds none.
    if (state_ == VpnViewState::reconnectRequired) {
        notifyListeners();
    } else {
        _clearState();
        _setState(VpnViewState::idle);
    }
}

void VpnProvider::_markUsageSession(bool begin) {
    // Usage counting is optional, and without a provider the marks are simply dropped.
    if (!deviceUsageProvider_) {
        return;
    }
    // Not awaited: the marks load the traffic from the service, and a slow or unreachable
    // service must not hold the session's state (a stop without internet would otherwise stay
    // "Disconnecting..." for the request's whole time limit).
    operations_.spawn(markUsageSession(deviceUsageProvider_, begin));
}

core::Task<void> VpnProvider::_restoreState() {
    // Both awaits come first. The restored fields below are then set without a suspension in
    // between, so a status report cannot arrive when only some of them are filled in.
    std::vector<VpnServer> servers = co_await serverList_.getServers();
    const bool running = co_await V2RayChannel::getVpnRunning();

    const std::optional<std::string> storedIp = preferences_.getString(kVpnIpKey);
    vpnIp_ = "-";
    if (storedIp) {
        vpnIp_ = SecurityKey().decodeNullable(storedIp);
    }
    // The value written by _saveState lets a tunnel that outlived the app go on counting from its
    // real start. When the key is absent, a running engine counts from now.
    if (const auto startedMs = preferences_.getInt(kVpnStartTimeKey)) {
        connectedAt_ = system_clock::time_point(std::chrono::milliseconds(*startedMs));
    }
    if (const auto serverId = preferences_.getInt(kVpnServerIdKey)) {
        auto listed = std::find_if(servers.begin(), servers.end(),
                                   [&](const VpnServer& s) { return s.id == *serverId; });
        // A stored server that is no longer in the list leaves the selection as it was.
        if (listed != servers.end()) {
            selectedServer_ = *listed;
        }
    }

    if (running) {
        isConnected_ = true;
        if (!connectedAt_) {
            connectedAt_ = now();
        }
        _startTimer();
        _markUsageSession(true);
        _setState(VpnViewState::connected);
        _saveState();
    } else {
        _markDisconnected();
        // The engine is not running, so whatever was saved belongs to a session that has ended.
        _clearState();
        _setState(VpnViewState::idle);
    }
}

core::Task<bool> VpnProvider::_getVpnRunning() {
    bool running = false;
    try {
        running = co_await V2RayChannel::getVpnRunning();
    } catch (...) {
        // A question that fails counts as not running, whereas in _restoreState the same failure
        // reaches the caller. This check also leaves the saved keys and the usage marks alone.
        running = false;
    }
    isConnected_ = running;
    if (running) {
        if (!connectedAt_) {
            connectedAt_ = now();
            _startTimer();
        }
        _setState(VpnViewState::connected);
    } else {
        _markDisconnected();
        _setState(VpnViewState::idle);
    }
    co_return running;
}

core::Task<void> VpnProvider::updateCurrentUser(std::optional<User> user) {
    currentUser_ = std::move(user);
    // Saved only while connected, as writing after a stop would bring back keys that _clearState
    // had removed.
    if (_isConnectedNow()) {
        _saveState();
    }
    notifyListeners();
    co_return;
}

void VpnProvider::_saveState() {
    preferences_.setBool(kVpnRunningKey, isConnected_);
    // An absent start time or server leaves its stored key untouched; removing keys is left to
    // _clearState.
    if (connectedAt_) {
        // Rounded down to whole milliseconds, so 1500.7 ms is stored as 1500. _restoreState reads
        // the number back in the same unit.
        preferences_.setInt(kVpnStartTimeKey,
                            std::chrono::floor<std::chrono::milliseconds>(*connectedAt_)
                                .time_since_epoch()
                                .count());
    }
    if (selectedServer_) {
        preferences_.setInt(kVpnServerIdKey, selectedServer_->id);
    }
    preferences_.setString(kVpnIpKey, SecurityKey().encodeWithKey(vpnIp_));
}

void VpnProvider::_clearState() {
    // These are the keys that _saveState writes. A key added there must be removed here too, or it
    // would survive the session.
    preferences_.remove(kVpnRunningKey);
    preferences_.remove(kVpnIpKey);
    preferences_.remove(kVpnServerIdKey);
    preferences_.remove(kVpnStartTimeKey);
}

void VpnProvider::_startTimer() {
    // The old timer goes before the new one is made, so two never tick together. The direct call
    // fills the display at once instead of after the first kClockPeriod. The timer's callback
    // holds this, hence the reset in the destructor.
    connectionTimer_.reset();
    updateTime();
    connectionTimer_ =
        std::make_unique<core::PeriodicTimer>(kClockPeriod, [this] { updateTime(); });
}

void VpnProvider::updateTime() {
    if (!connectedAt_) {
        return;
    }
    // A restored start time ahead of this machine's clock counts from zero rather than
    // showing a negative time.
    const auto elapsed = std::max(std::chrono::floor<std::chrono::seconds>(now() - *connectedAt_),
                                  std::chrono::seconds(0));
    // Minutes run on past an hour instead of wrapping: 3725 seconds give 62:05.
    connectionTime_ = twoDigits(elapsed.count() / 60) + ":" + twoDigits(elapsed.count() % 60);
    vpnIp_ = selectedServer_ ? selectedServer_->host : std::string("-");
    notifyListeners();
}

void VpnProvider::_stopTimer() {
    // Resets what the page shows about the connection along with the timer. It does not notify, so
    // callers set a state or notify afterwards.
    connectionTimer_.reset();
    connectionTime_ = "00:00";
    vpnIp_ = "-";
    publicAddress_.clear();
}

// The parts of the controller, under its own names.

std::string VpnProvider::buildLinuxXrayConfig(const VpnServer& server, std::string_view clientId) {
    // The qualifier selects the free function. Without it the name would find this member, which
    // would call itself.
    return vorn::buildLinuxXrayConfig(server, clientId);
}

core::Task<std::optional<std::string>> VpnProvider::_resolveActiveVpnUuid() {
    return clientIds_.resolve(currentUser_, selectedServer_);
}

void VpnProvider::startInternetWatchdog(std::optional<User> user) {
    watchdog_.start(std::move(user));
}

void VpnProvider::stopInternetWatchdog() {
    watchdog_.stop();
}

core::Task<bool> VpnProvider::hasRealInternet() {
    return reachability_.hasRealInternet();
}

core::Task<bool> VpnProvider::hasPhysicalNetworkUp() {
    return reachability_.hasPhysicalNetworkUp();
}

core::Task<bool> VpnProvider::hasLinuxPhysicalNetworkUp() {
    return reachability_.hasLinuxPhysicalNetworkUp();
}

core::Task<bool> VpnProvider::canStartAfterInternetReturned() {
    return reachability_.canStartAfterInternetReturned();
}

core::Task<std::vector<VpnServer>> VpnProvider::getServers() {
    return operations_.runToEnd(serverList_.getServers());
}

void VpnProvider::cacheServers(const std::vector<VpnServer>& servers) {
    serverList_.cacheServers(servers);
}

std::vector<VpnServer> VpnProvider::loadCachedServers() {
    return serverList_.loadCachedServers();
}

core::Task<void> VpnProvider::testLatency(std::vector<VpnServer>& servers) {
    // The task works on the caller's own vector, which must therefore stay alive until the task
    // has ended.
    return serverList_.testLatency(servers);
}

core::Task<std::int64_t> VpnProvider::tcpPing(std::string host, std::int64_t port) {
    return serverList_.tcpPing(std::move(host), port);
}

core::Task<void> VpnProvider::saveServer(VpnServer server) {
    return operations_.runToEnd(serverList_.saveServer(std::move(server)));
}

// Selecting a server.

core::Task<void> VpnProvider::loadServer(UnstoredServer unstored) {
    return operations_.runToEnd(_loadServer(unstored));
}

core::Task<void> VpnProvider::loadFastestServer() {
    return operations_.runToEnd(_loadFastestServer());
}

core::Task<void> VpnProvider::updateServer(std::optional<User> user, VpnServer server,
                                           bool vpnRunning) {
    return operations_.runToEnd(_updateServer(std::move(user), std::move(server), vpnRunning));
}

core::Task<void> VpnProvider::_loadServer(UnstoredServer unstored) {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        _setState(VpnViewState::loadingServer);
        std::optional<VpnServer> server = co_await serverList_.storedServer();
        if (!server && unstored == UnstoredServer::fastest) {
            // The nested call handles its own failures and sets the error state for them and for
            // an empty list. If loadingServer still stands afterwards, it succeeded, and only then
            // does the state become idle.
            co_await _loadFastestServer();
            if (state_ == VpnViewState::loadingServer) {
                _setState(VpnViewState::idle);
            }
            co_return;
        }
        if (!server) {
            // The other way to fill an absent choice: the first listed server, with no latency
            // test. An empty list leaves nothing selected, and the state still ends as idle rather
            // than error.
            std::vector<VpnServer> servers = co_await serverList_.getServers();
            if (!servers.empty()) {
                server = servers.front();
            }
        }
        selectedServer_ = server;
        if (server) {
            co_await serverList_.saveServer(*server);
        }
        // The status feed may have found a running engine meanwhile.
        _setState(state_ == VpnViewState::connected ? VpnViewState::connected : VpnViewState::idle);
        co_return;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await _handleProviderError(failure, "loadServer", std::move(stackTrace));
}

core::Task<void> VpnProvider::_loadFastestServer() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        std::vector<VpnServer> servers = co_await serverList_.getServers();
        // Must come before front() is used below, which is undefined on an empty vector.
        if (servers.empty()) {
            _setState(VpnViewState::error, "No servers available");
            co_return;
        }
        // Changes this local vector in place. Taking front() as the fastest server relies on the
        // test leaving the best one first.
        co_await serverList_.testLatency(servers);
        selectedServer_ = servers.front();
        co_await serverList_.saveServer(servers.front());
        co_return;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await _handleProviderError(failure, "loadFastestServer", std::move(stackTrace));
}

core::Task<void> VpnProvider::_updateServer(std::optional<User> user, VpnServer server,
                                            bool vpnRunning) {
    if (!selectedServer_ || selectedServer_->id != server.id) {
        selectedServer_ = server;
        // Saved before the start or stop that follows, so the choice is kept even if that step
        // fails.
        co_await serverList_.saveServer(server);
        if (vpnRunning) {
            co_await _startVpn(std::move(user), std::move(server), false);
        } else {
            co_await _stopVpn({});
        }
        notifyListeners();
        co_return;
    }
    // The same server was chosen again. With the VPN running only the shown address is refreshed,
    // and the tunnel is left alone.
    if (vpnRunning) {
        vpnIp_ = server.host;
        notifyListeners();
    } else {
        co_await _stopVpn({});
    }
}

std::string VpnProvider::_friendlyXrayError(std::string_view text) {
    // The text is lowered once for all the tests, so the parts looked for below have to be written
    // in lower case.
    const std::string lower = core::asciiLowerCase(text);
    auto has = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
    // The first match wins, so the order matters. A text such as "failed to dial: i/o timeout"
    // gives the timeout message, because the broader dial test comes last and serves only when no
    // closer cause is named.
    if (has("reality") && has("verification")) {
        return "The VPN server security verification failed.";
    }
    if (has("connection refused")) {
        return "The VPN server refused the connection.";
    }
    if (has("timeout") || has("deadline exceeded")) {
        return "The VPN server did not respond in time.";
    }
    if (has("invalid user") || has("invalid uuid")) {
        return "The VPN account was rejected by the server.";
    }
    if (has("failed to dial")) {
        return "The VPN could not reach the selected server.";
    }
    return "The VPN engine started, but the secure tunnel could not connect.";
}

core::Task<std::string> VpnProvider::_friendlyErrorMessage(std::exception_ptr error) {
    try {
        // Rethrown only to learn its type. A channel error brings its own text for the user;
        // anything else passes through the empty handler to the mapper, which must be awaited
        // outside the catch block.
        std::rethrow_exception(error);
    } catch (const VpnChannelException& channelError) {
        co_return channelError.userMessage();
    } catch (...) {
    }
    // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
    ApiErrorMapper::InternetCheck internetCheck = [network = network_] {
        // The closure holds its own share of the network service and does not reach through this
        // object.
        return network->hasInternetConnection();
    };
    AppException mapped = co_await ApiErrorMapper::map(error, std::move(internetCheck));
    co_return mapped.message();
}

core::Task<void> VpnProvider::_logError(std::string operation, std::exception_ptr error,
                                        std::string stackTrace) {
    co_await AppLogger::log(operationFailedLine("VpnProvider", operation, error, stackTrace));
}

// The common end of the server loading methods: the failure is logged, then turned into a message
// and the error state, and is not thrown on. Callers of those methods therefore learn of it from
// the state.
core::Task<void> VpnProvider::_handleProviderError(std::exception_ptr error, std::string operation,
                                                   std::string stackTrace) {
    co_await _logError(std::move(operation), error, std::move(stackTrace));
    std::string message = co_await _friendlyErrorMessage(error);
    _setState(VpnViewState::error, std::move(message), VpnErrorCode::unknown);
}

}  // namespace vorn
