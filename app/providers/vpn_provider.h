#pragma once

// VpnProvider: the app's one VPN session controller. It owns the connection state that every
// connection screen shows, starts and stops the tunnel through the engine channel, follows the
// engine's running status, keeps the connection clock, remembers the session across restarts of
// the app, watches the internet while connected and reconnects by itself when the watchdog ended
// the session, and keeps the server list and the selected server. Failures become a state and a
// sentence for the user, never an exception, except where an operation says otherwise.
//
// Everything runs on the event loop without locks; overlap is controlled by the flags and states
// below. Every wait goes through the core clock in force, so tests run the seconds-long waits
// (running checks, watchdog period, grace window) on a ManualClock. Every operation that changes
// the session runs in the controller's own task scope and reaches its end whoever awaited it: a
// screen that goes away meanwhile only stops receiving the result.
//
// The watchdog (InternetWatchdog over InternetReachability), the server list (VpnServerList), the
// client id (VpnClientIdResolver) and the configuration (buildLinuxXrayConfig) are parts of their
// own; the controller owns them and forwards their operations under its own names.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/change_notifier.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/core/timer.h"
#include "app/model/user.h"
#include "app/model/vpn_server.h"
#include "app/platform/connectivity_monitor.h"
#include "app/platform/engine_channel.h"
#include "app/platform/host_resolver.h"
#include "app/platform/physical_network.h"
#include "app/platform/preferences_store.h"
#include "app/platform/process_runner.h"
#include "app/platform/tcp_connector.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connection_flow.h"
#include "app/providers/internet_reachability.h"
#include "app/providers/internet_watchdog.h"
#include "app/providers/traffic_block_settings.h"
#include "app/providers/vpn_client_id_resolver.h"
#include "app/providers/vpn_server_list.h"
#include "app/providers/vpn_view_state.h"
#include "app/services/api_service.h"
#include "app/services/device_bootstrap_service.h"
#include "app/services/network_service.h"
#include "app/services/setup_status.h"
#include "app/services/vpn_status_feed.h"

namespace vorn {

class DeviceUsageProvider;

// What the controller works with. Every member left empty gets the app's own: the engine channel
// on the app messenger, an ApiService over its own ApiClient (the HTTP client injected for the
// current context, else a plain one), the shared preferences store, the app-wide connectivity
// monitor, the system's resolver, TCP connector and process runner, the device registration of
// DeviceBootstrapService, the probe host of the settings and the fixed system paths.
struct VpnProviderDependencies {
    // Put in the place of the engine channel for the controller's lifetime (as
    // platform::ScopedEngineChannel does, so controllers that bring their own channel must end in
    // the reverse order of their making).
    std::optional<embedder::MethodChannel> engineChannel;
    std::shared_ptr<const ApiService> api;
    // The connection flow's access question; the app's own asks `api` with this device's
    // identifier.
    ConnectionFlow::AccessCheck accessCheck;
    // The internet check handed to the error mapper.
    std::shared_ptr<const NetworkService> network;
    platform::PreferencesStore* preferences = nullptr;
    std::shared_ptr<platform::ConnectivityMonitor> connectivity;
    // Default route and address changes; empty: the kernel's.
    std::shared_ptr<platform::RouteChangeMonitor> routeChanges;
    // Sleep and resume; empty: logind's.
    std::shared_ptr<platform::SleepMonitor> sleep;
    std::shared_ptr<platform::HostResolver> resolver;
    std::shared_ptr<platform::TcpConnector> tcp;
    std::shared_ptr<platform::ProcessRunner> processes;
    // Registers the device when no VPN client id is stored yet.
    std::function<core::Task<void>()> registerDevice;
    std::optional<std::string> probeHost;
    std::filesystem::path sysClassNet = platform::physical_network::kSysClassNet;
    std::filesystem::path routeStateFile = platform::physical_network::kRouteStateFile;
};

struct VpnStopOptions {
    // A stop the user asked for: the status feed's reports pass at once, and the auto-reconnect
    // bookkeeping is cleared.
    bool userRequested = true;
    // Stops made by the watchdog keep it running so that it can reconnect.
    bool keepInternetWatchdog = false;
    // The engine keeps its block in place, so that nothing leaves outside the tunnel until the
    // session is back or the user ends it: the watchdog's own stops.
    bool keepBlocking = false;
};

class VpnProvider : public core::ChangeNotifier, private WatchedSession {
  public:
    // Preferences store keys of the session record.
    static constexpr char kVpnRunningKey[] = "vpn_running";
    static constexpr char kVpnStartTimeKey[] = "vpn_start_time";
    static constexpr char kVpnServerIdKey[] = "vpn_server_id";
    static constexpr char kVpnIpKey[] = "vpn_ip";
    // Keys the controller reads, spelled where their data is written.
    static constexpr const char* kCachedServersKey = VpnServerList::kCachedServersKey;
    static constexpr const char* kDeviceClientIdKey = DeviceBootstrapService::kXrayClientUuidKey;
    static constexpr const char* kUserClientIdKey = AuthProvider::kUserXrayClientUuidKey;

    static constexpr int kRunningChecks = 25;
    static constexpr std::chrono::seconds kRunningCheckPause{1};
    static constexpr std::chrono::seconds kClockPeriod{1};
    // Reports that the engine is not running are ignored this long after a start began.
    static constexpr std::chrono::seconds kStartSettle{4};
    // The figures of the watchdog and the server list, defined by them.
    static constexpr auto kWatchdogPeriod = InternetWatchdog::kPeriod;
    static constexpr auto kConnectivitySettle = InternetWatchdog::kConnectivitySettle;
    static constexpr auto kWatchdogGrace = InternetWatchdog::kGrace;
    static constexpr int kPhysicalLossLimit = InternetWatchdog::kPhysicalLossLimit;
    static constexpr int kTunnelFailureLimit = InternetWatchdog::kTunnelFailureLimit;
    static constexpr int kAutoReconnectLimit = InternetWatchdog::kAutoReconnectLimit;
    static constexpr auto kReconnectPause = InternetWatchdog::kReconnectPause;
    static constexpr auto kLookupLimit = InternetReachability::kLookupLimit;
    static constexpr auto kRouteQueryLimit = InternetReachability::kRouteQueryLimit;
    static constexpr auto kLatencyLimit = VpnServerList::kLatencyLimit;
    static constexpr std::int64_t kFailedLatency = VpnServerList::kFailedLatency;

    explicit VpnProvider(VpnProviderDependencies dependencies = {});
    ~VpnProvider() override;
    VpnProvider(const VpnProvider&) = delete;
    VpnProvider& operator=(const VpnProvider&) = delete;

    // What the screens read.
    VpnViewState state() const { return state_; }
    // True while the controller believes the engine runs; may differ from state() (for example
    // during reconnectRequired).
    bool isConnected() const { return isConnected_; }
    // A live session whose route is being set up again after a network change ("Reconnecting…").
    bool isReconnecting() const { return isReconnecting_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    std::optional<VpnErrorCode> errorCode() const { return errorCode_; }
    const std::optional<VpnServer>& selectedServer() const { return selectedServer_; }
    const std::optional<User>& currentUser() const { return currentUser_; }
    // Minutes and seconds of the session, "00:00" when no clock runs.
    const std::string& connectionTime() const { return connectionTime_; }
    // The selected server's host while the clock runs, "-" otherwise.
    const std::string& vpnIp() const { return vpnIp_; }
    std::optional<std::chrono::system_clock::time_point> connectedAt() const {
        return connectedAt_;
    }
    // The public address the tunnel check of this session's start saw (the address-echo
    // answer); empty when none was seen (a session found running after a restart of the app).
    const std::string& publicAddress() const { return publicAddress_; }
    // Sent as "selected_apps" with every start; nothing fills it.
    const std::set<std::string>& selectedApps() const { return selectedApps_; }
    // The engine blocks all traffic but the VPN server's while no session runs: the watchdog
    // ended the session, or an automatic reconnect failed, with "Block traffic when the VPN
    // drops" on. It stays so after the watchdog gave up; the user's stop lifts it, and a session
    // that comes back replaces it.
    bool trafficBlocked() const { return blockedServer_.has_value(); }

    // What the connection controls call to connect and disconnect.
    ConnectionFlow& connection() { return connection_; }

    // Set by the start-up sequence; told when a traffic session begins and ends.
    const std::shared_ptr<DeviceUsageProvider>& deviceUsageProvider() const {
        return deviceUsageProvider_;
    }
    void setDeviceUsageProvider(std::shared_ptr<DeviceUsageProvider> provider);

    // Bookkeeping, readable for the screens that explain a state and for tests.
    bool isStarting() const { return isStarting_; }
    bool userRequested() const { return userRequested_; }
    std::optional<std::chrono::system_clock::time_point> startRequestedAt() const {
        return startRequestedAt_;
    }
    bool isListeningVpnStatus() const { return statusSubscription_.active(); }
    bool isWatchdogRunning() const { return watchdog_.isRunning(); }
    bool autoReconnectPending() const { return watchdog_.autoReconnectPending(); }
    bool autoReconnectInProgress() const { return watchdog_.autoReconnectInProgress(); }
    bool watchdogCheckInProgress() const { return watchdog_.checkInProgress(); }
    int autoReconnectAttempts() const { return watchdog_.autoReconnectAttempts(); }
    std::optional<std::chrono::system_clock::time_point> watchdogGraceUntil() const {
        return watchdog_.graceUntil();
    }

    // The session. None of these throws for an ordinary failure except stopVpn, which sets the
    // error state and then throws the failure on.
    core::Task<void> startVpn(std::optional<User> user, VpnServer server);
    core::Task<void> stopVpn(VpnStopOptions options = {});
    // Asks the engine, once at start-up and before anything reads its state, to undo what a
    // session whose owner died left behind (routes, DNS, the block). Never throws: a failure is
    // logged and the app goes on.
    core::Task<bool> repairAbandonedSession();
    // False (and reconnectRequired with noInternet) when there is no real internet.
    core::Task<bool> ensureInternetAvailableBeforeStart();
    // Subscribes once to the engine's status feed; a second call is ignored.
    void startListeningVpnStatus();
    void disposeListener();
    // Rebuilds the session after the app (re)started. Throws when no server list can be had.
    core::Task<void> restoreState();
    // Asks the engine once and aligns the state with its answer, whatever the state was.
    core::Task<bool> getVpnRunning();
    // Asks the host whether the machine is set up for connecting, keeps the answer in
    // setupStatus() and notifies when it changed. Every control that starts a connection calls
    // it first (before the access check) and refuses with the setup notice when the answer is
    // not ready(); nullopt (the host cannot tell) never stops a connection.
    core::Task<std::optional<SetupStatus>> checkSetup();
    const std::optional<SetupStatus>& setupStatus() const { return setupStatus_; }
    core::Task<void> updateCurrentUser(std::optional<User> user);

    // The Xray client configuration for `server`, as compact JSON with a fixed key order.
    static std::string buildLinuxXrayConfig(const VpnServer& server, std::string_view clientId);

    // The watchdog.
    void startInternetWatchdog(std::optional<User> user);
    void stopInternetWatchdog();
    core::Task<bool> hasRealInternet();
    // False only when the physical interface was positively found down.
    core::Task<bool> hasPhysicalNetworkUp();
    core::Task<bool> hasLinuxPhysicalNetworkUp();
    core::Task<bool> canStartAfterInternetReturned();

    // Servers. getServers throws when neither the service nor the cache gives servers;
    // loadServer and loadFastestServer end in the error state instead of throwing. testLatency
    // works on the caller's own list, so it ends with its caller.
    core::Task<std::vector<VpnServer>> getServers();
    void cacheServers(const std::vector<VpnServer>& servers);
    std::vector<VpnServer> loadCachedServers();
    // What loadServer selects when no server is stored.
    enum class UnstoredServer { firstListed, fastest };
    core::Task<void> loadServer(UnstoredServer unstored = UnstoredServer::firstListed);
    core::Task<void> loadFastestServer();
    // Measures the servers as VpnServerList::testLatency does (a bounded number at a time, within
    // one time limit) and sorts them by latency.
    core::Task<void> testLatency(std::vector<VpnServer>& servers);
    // The connect time in whole milliseconds; throws when no connection can be made.
    core::Task<std::int64_t> tcpPing(std::string host, std::int64_t port);
    core::Task<void> saveServer(VpnServer server);
    core::Task<void> updateServer(std::optional<User> user, VpnServer server, bool vpnRunning);

    // The user's sentence for an error text of Xray, by the first matching phrase.
    static std::string _friendlyXrayError(std::string_view text);

  private:
    // The operations' bodies, run in the controller's scope by the public operations and called
    // directly from inside it.
    // `automatic`: the watchdog's reconnect, whose failure keeps the engine's block.
    core::Task<void> _startVpn(std::optional<User> user, VpnServer server, bool automatic);
    core::Task<void> _stopVpn(VpnStopOptions options);
    core::Task<bool> _ensureInternetAvailableBeforeStart();
    core::Task<void> _restoreState();
    core::Task<bool> _getVpnRunning();
    core::Task<void> _loadServer(UnstoredServer unstored);
    core::Task<void> _loadFastestServer();
    core::Task<void> _updateServer(std::optional<User> user, VpnServer server, bool vpnRunning);

    void _setState(VpnViewState state, std::optional<std::string> error = std::nullopt,
                   std::optional<VpnErrorCode> errorCode = std::nullopt);
    void _saveState();
    void _clearState();
    void _startTimer();
    void updateTime();
    void _stopTimer();
    // Forgets the running session: not connected, no start time, clock stopped.
    void _markDisconnected();
    bool _isConnectedNow() const;
    // Tells the device usage state, if any, that a traffic session begins or ends.
    void _markUsageSession(bool begin);

    core::Task<void> _startSession(std::optional<User> user, VpnServer server, bool automatic);
    core::Task<void> _recoverFromFailedStart(std::exception_ptr error, std::string stackTrace,
                                             bool automatic);
    // The engine's stop after a failed start: it keeps the block for an automatic reconnect and
    // lifts it after the user's own start.
    core::Task<void> _stopAfterFailedStart(bool automatic);
    // Notes whether the engine kept its block at the end of a session: a stop that kept
    // blocking, with blocking on for that session, or the helper's state saying so.
    void _noteBlockKept(bool kept);
    core::Task<bool> _waitUntilVpnReallyRunning();
    void _onVpnStatus(bool running);
    core::Task<std::optional<std::string>> _resolveActiveVpnUuid();
    core::Task<std::string> _friendlyErrorMessage(std::exception_ptr error);
    core::Task<void> _logError(std::string operation, std::exception_ptr error,
                               std::string stackTrace);
    core::Task<void> _handleProviderError(std::exception_ptr error, std::string operation,
                                          std::string stackTrace);

    // The session as the watchdog sees it.
    bool isSessionConnected() const override { return _isConnectedNow(); }
    const std::optional<VpnServer>& sessionServer() const override { return selectedServer_; }
    void setSessionUser(std::optional<User> user) override { currentUser_ = std::move(user); }
    core::Task<void> startSession(std::optional<User> user, VpnServer server) override;
    core::Task<void> stopSessionKeepingWatchdog() override;
    std::optional<ServerEndpoint> blockedServer() const override { return blockedServer_; }
    void forgetRunningSession() override { _markDisconnected(); }
    void requireReconnect(std::optional<std::string> error, VpnErrorCode code) override;
    void setReconnecting(bool reconnecting) override;

    // Installed first, so it is still in place while the tasks below are torn down.
    std::optional<platform::ScopedEngineChannel> engineChannel_;
    std::shared_ptr<const ApiService> api_;
    std::shared_ptr<const NetworkService> network_;
    platform::PreferencesStore& preferences_;

    VpnViewState state_ = VpnViewState::idle;
    bool isConnected_ = false;
    bool isReconnecting_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<SetupStatus> setupStatus_;
    std::optional<VpnErrorCode> errorCode_;
    std::optional<VpnServer> selectedServer_;
    std::optional<User> currentUser_;
    std::string connectionTime_ = "00:00";
    std::string vpnIp_ = "-";
    std::optional<std::chrono::system_clock::time_point> connectedAt_;
    std::string publicAddress_;
    std::set<std::string> selectedApps_;
    // Whether the last start asked the engine to block; unset until this run started one.
    std::optional<bool> sessionBlocksTraffic_;
    std::optional<ServerEndpoint> blockedServer_;
    std::shared_ptr<DeviceUsageProvider> deviceUsageProvider_;
    bool isStarting_ = false;
    bool userRequested_ = false;
    std::optional<std::chrono::system_clock::time_point> startRequestedAt_;
    std::unique_ptr<core::PeriodicTimer> connectionTimer_;
    VpnStatusSubscription statusSubscription_;

    VpnServerList serverList_;
    VpnClientIdResolver clientIds_;
    InternetReachability reachability_;
    // After the state above: its checks stop and start the session through it.
    InternetWatchdog watchdog_;

    // Last, so the operations it runs are destroyed before anything they use.
    core::TaskScope operations_;
    // After the operations: what the flow awaits there ends with it first.
    ConnectionFlow connection_;
};

}  // namespace vorn
