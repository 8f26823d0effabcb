#pragma once

// The internet watchdog of a VPN session: while the session runs it checks every period (and
// shortly after every connectivity change) whether the physical network is still up and, if so,
// whether the tunnel still carries traffic; two physical losses or three failed tunnel tests in
// a row end the session. When it was the watchdog that ended the session, it reconnects by
// itself once real internet is back, up to kAutoReconnectLimit times.
//
// A network change under a live session (another gateway or interface, a renumbered uplink)
// takes the server's pinned route away: once the route notices have settled the watchdog has the
// engine pin it again and checks the tunnel at once, the session shown as reconnecting
// meanwhile; a tunnel that still carries nothing ends the session as repeated failures do (see
// below), and the reconnect goes through the block. With no session and a reconnect pending, the
// same change (a default route back with the link) starts the reconnect at once.
//
// Sleep and resume: a session that was live when the machine went to sleep has its tunnel
// checked the moment the machine wakes (not at the next tick, nor after the grace window).
//
// After a network change or a resume one failed check is no verdict (the network may still be
// coming back): the checks go on every kRecheckAfterChange, and the session ends only as the
// periodic checks end it, by two physical losses or three failed tunnel tests in a row.
//
// A run lasts from start() to stop() or the next start(); the counts belong to the run. The
// checks run in the watchdog's own task scope, so a new run replacing the old one never cuts
// short a check that is stopping or restarting the session; they end with the watchdog.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/core/timer.h"
#include "app/model/user.h"
#include "app/model/vpn_server.h"
#include "app/providers/internet_reachability.h"
#include "app/providers/vpn_view_state.h"

namespace vorn {

// The session the watchdog looks after, as the session controller offers it.
class WatchedSession {
  public:
    // The session runs, by the controller's state or by the engine's report.
    virtual bool isSessionConnected() const = 0;
    virtual const std::optional<VpnServer>& sessionServer() const = 0;
    // The user an automatic reconnect starts the session for.
    virtual void setSessionUser(std::optional<User> user) = 0;
    // A start with every guard and failure handling of the user's own, except that a failure
    // keeps the engine's block in place.
    virtual core::Task<void> startSession(std::optional<User> user, VpnServer server) = 0;
    // A stop that is not the user's: it leaves the watchdog running and the engine's block in
    // place.
    virtual core::Task<void> stopSessionKeepingWatchdog() = 0;
    // The server a kept block lets through, while the engine blocks traffic with no session.
    virtual std::optional<ServerEndpoint> blockedServer() const = 0;
    // Not connected, no start time, clock stopped.
    virtual void forgetRunningSession() = 0;
    // reconnectRequired with `code`, and with `error` as the message when one is given.
    virtual void requireReconnect(std::optional<std::string> error, VpnErrorCode code) = 0;
    // While the route is pinned again after a network change and the tunnel checked.
    virtual void setReconnecting(bool reconnecting) = 0;

  protected:
    virtual ~WatchedSession() = default;
};

class InternetWatchdog {
  public:
    static constexpr std::chrono::seconds kPeriod{3};
    static constexpr std::chrono::milliseconds kConnectivitySettle{700};
    // How long a fresh tunnel is left alone after a successful start.
    static constexpr std::chrono::seconds kGrace{20};
    static constexpr int kPhysicalLossLimit = 2;
    static constexpr int kTunnelFailureLimit = 3;
    static constexpr int kAutoReconnectLimit = 5;
    static constexpr std::chrono::seconds kReconnectPause{3};
    // Between the checks right after a network change or a resume, until they decide.
    static constexpr std::chrono::seconds kRecheckAfterChange{1};

    // Both must outlive the watchdog.
    InternetWatchdog(WatchedSession& session, InternetReachability& reachability);
    ~InternetWatchdog();
    InternetWatchdog(const InternetWatchdog&) = delete;
    InternetWatchdog& operator=(const InternetWatchdog&) = delete;

    // Ends the current run, if any, and starts a new one on `user`'s behalf.
    void start(std::optional<User> user);
    // Ends the run; a pending reconnect and the attempts made stay as they are.
    void stop();
    // Leaves the session alone until `until` (a start that just succeeded).
    void setGraceUntil(std::chrono::system_clock::time_point until) { graceUntil_ = until; }
    // A stop by the user: no reconnect is pending any more and the attempts start from zero.
    void forgetAutoReconnect();

    bool isRunning() const { return timer_ != nullptr; }
    bool autoReconnectPending() const { return autoReconnectPending_; }
    bool autoReconnectInProgress() const { return autoReconnectInProgress_; }
    bool checkInProgress() const { return checkInProgress_; }
    int autoReconnectAttempts() const { return autoReconnectAttempts_; }
    std::optional<std::chrono::system_clock::time_point> graceUntil() const { return graceUntil_; }

  private:
    struct Run;
    // What one check found: the session holds, fails but not yet often enough, or was ended.
    enum class Verdict { works, failing, ended };

    void _dispatch(const std::shared_ptr<Run>& run);
    core::Task<void> _dispatchAfterConnectivityChange(std::shared_ptr<Run> run);
    core::Task<void> checkWhileRunning(std::shared_ptr<Run> run);
    // One physical reading and, on a physical network, one tunnel test, counted in `run`; ends
    // the session when a count reaches its limit.
    core::Task<Verdict> _checkOnce(Run& run);
    // Checks at once and then every kRecheckAfterChange until the counts decide (failing when
    // the session ended meanwhile by other means).
    core::Task<Verdict> _checkUntilDecided(Run& run);
    // The console line of what the checks after a change (`after`) decided.
    static void _sayVerdict(Verdict verdict, const std::string& after);
    core::Task<void> tryAutoReconnectIfNeeded(std::shared_ptr<Run> run);
    core::Task<void> stopBecauseInternetLost();
    core::Task<void> _followRouteChange(std::shared_ptr<Run> run);
    core::Task<void> _checkAfterResume(std::shared_ptr<Run> run);
    // The end of a session whose tunnel carries nothing: stop keeping the block, reconnect.
    core::Task<void> _endSessionForReconnect();

    WatchedSession& session_;
    InternetReachability& reachability_;

    std::unique_ptr<core::PeriodicTimer> timer_;
    core::Subscription connectivitySubscription_;
    core::Subscription routeChangeSubscription_;
    core::Subscription sleepSubscription_;
    core::Subscription resumeSubscription_;
    // Whether the session was live when the machine last went to sleep.
    bool connectedAtSleep_ = false;
    bool autoReconnectPending_ = false;
    bool autoReconnectInProgress_ = false;
    bool checkInProgress_ = false;
    bool repinInProgress_ = false;
    int autoReconnectAttempts_ = 0;
    std::optional<std::chrono::system_clock::time_point> graceUntil_;
    // The 700 ms waits after connectivity changes of the current run.
    std::unique_ptr<core::TaskScope> connectivityWaits_;
    // Last, so the checks end before anything they use goes away.
    core::TaskScope checks_;
};

}  // namespace vorn
