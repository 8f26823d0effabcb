#pragma once

// V2RayChannel: the app's side of the engine channel "v2ray". Every call carries an app-side
// time limit, which only stops the waiting: the host finishes the native work anyway and its
// late reply is ignored. Start and stop throw VpnChannelException with a sentence for the user;
// the status queries never throw and turn every failure into false or the empty text. Every
// failure leaves one line in the app log. No state: all operations are static and may be called
// at any time from the event loop.
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/task.h"
#include "app/exceptions/vpn_channel_exception.h"
#include "app/services/setup_status.h"
#include "app/services/vpn_status_feed.h"

namespace vorn {

// What "start" asks of the engine for the time the tunnel is down. The defaults are what the
// engine assumes when a key is absent: no block, the local network let through, no API host.
struct TrafficBlock {
    // Install the block before the tunnel comes up and keep it until a stop lifts it.
    bool blockTraffic = false;
    bool allowLocalNetwork = true;
    // The service's API host, let through the block so that the app can still reach the service
    // (access check, token refresh, device registration) while it reconnects.
    std::string apiHost;
};

class V2RayChannel {
  public:
    static constexpr std::chrono::milliseconds kStartLimit{30'000};
    static constexpr std::chrono::milliseconds kStopLimit{10'000};
    static constexpr std::chrono::milliseconds kStatusLimit{5'000};
    static constexpr std::chrono::milliseconds kTunnelCheckLimit{15'000};
    static constexpr std::chrono::milliseconds kLastErrorLimit{8'000};
    static constexpr std::chrono::milliseconds kSetupCheckLimit{5'000};
    // The helper's own limit for a repair is 15 s; the host needs a moment around it.
    static constexpr std::chrono::milliseconds kRepairLimit{20'000};
    // The helper's own limit for a repin is 15 s as well.
    static constexpr std::chrono::milliseconds kRepinLimit{20'000};
    // The engine settles after a successful stop before the next start may come.
    static constexpr std::chrono::milliseconds kStopSettle{300};
    static constexpr std::chrono::milliseconds kStatusPollPeriod{1'000};
    // The host answers a watch within 30 s, changed or not.
    static constexpr std::chrono::milliseconds kStatusWatchLimit{35'000};

    // "start" with {"config_data", "apps_filter_mode": "allow", "selected_apps", "block_traffic",
    // "allow_local_network", "api_host"}.
    static core::Task<void> startVpnMethod(std::string configData,
                                           std::vector<std::string> selectedApps,
                                           TrafficBlock block = {});
    // "stop" with {"keep_blocking"}; completes kStopSettle after a successful reply. A stop that
    // keeps blocking ends the session but leaves the engine's block in place.
    static core::Task<void> stopLinuxVPN(bool keepBlocking = false);
    static core::Task<void> safeStopDesktop(bool keepBlocking = false);
    static core::Task<void> stopVpn(bool keepBlocking = false);
    // "repair": the engine undoes what a session whose owner died left behind (routes, DNS, the
    // block). False, with a line in the log, when it could not.
    static core::Task<bool> repair();
    // "repin": after a network change the engine pins the VPN server's route again through the
    // physical default route in use now. False, with a line in the log, when it could not.
    static core::Task<bool> repin();
    // True only for the reply true.
    static core::Task<bool> getVpnRunning();
    // "watchStatus" with {"running": known}: the engine's answer once it differs from `known`.
    // nullopt from a host without the method; after any other failure, what a poll answers.
    static core::Task<std::optional<bool>> watchVpnRunning(std::optional<bool> known);
    static core::Task<bool> checkLinuxTunnel();
    // The reply text trimmed; "" for null and on any failure.
    static core::Task<std::string> getXrayLastError();
    // The public address the engine's last tunnel check saw (its address-echo answer), trimmed;
    // "" when it saw none, from a host without the method and on any failure.
    static core::Task<std::string> getTunnelAddress();
    // "getLogTails": the end of each of the host's logs as (name, text) pairs in the host's
    // order ("engine", "xray", "helper", "channel"), unmasked; none from a host without the
    // method and on any failure (logged).
    static core::Task<std::vector<std::pair<std::string, std::string>>> getLogTails();
    // "checkSetup"; nullopt when the host cannot tell (a host without the method, a reply of
    // another shape, no reply in time).
    static core::Task<std::optional<SetupStatus>> checkSetup();
    // Changes only: watchVpnRunning, or on a host that cannot watch, getVpnRunning every
    // kStatusPollPeriod.
    static VpnStatusFeed listenVpnStatus();

  private:
    static VpnChannelException _mapError(std::exception_ptr error, VpnChannelErrorCode fallbackCode,
                                         std::string_view fallbackMessage);
    static std::string _sanitizeNativeText(std::string_view text);
    // A query answered with text: the reply trimmed, "" for null and on any failure (logged).
    static core::Task<std::string> _textReply(std::string method);
    static core::Task<VpnChannelException> _mapAndLogError(std::exception_ptr error,
                                                           VpnChannelErrorCode fallbackCode,
                                                           std::string fallbackMessage,
                                                           std::string operation,
                                                           std::string stackTrace);
    static core::Task<void> _recordKnownException(VpnChannelException exception,
                                                  std::string operation, std::string stackTrace);
    static core::Task<void> _logNonFatalError(std::exception_ptr error, std::string operation,
                                              std::string stackTrace);
    // The throwing rule of startVpnMethod and stopVpn.
    static core::Task<void> _throwMapped(std::exception_ptr error, VpnChannelErrorCode fallbackCode,
                                         std::string fallbackMessage, std::string operation,
                                         std::string stackTrace);
};

}  // namespace vorn
