/*
 * Watches a VPN session, ends it when its network is confirmed lost and starts it again once the
 * internet is back. A timer, connectivity changes, settled route changes and the machine's sleep
 * and resume all lead to coroutines in one task scope: checks while the session is connected, a
 * reconnect attempt while it is not. Flags shared by these coroutines turn away work that would
 * collide, and each start() makes a fresh Run holding the user and the failure counts. The
 * reconnect state lives in the object itself, so it outlasts a single run.
 */
#include "app/providers/internet_watchdog.h"

#include <utility>

#include "app/core/clock.h"
#include "app/core/waits.h"
#include "app/services/v2ray_channel.h"
#include "app/utils/console_print.h"

namespace vorn {
namespace {

// Wall time from the current clock, the same scale that graceUntil_ is compared on.
std::chrono::system_clock::time_point now() {
    return core::currentClock().wallNow();
}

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
    // Keeps a reference, so the flag must outlive the coroutine step. It does not nest: the first
    // guard to go clears the flag, which is why callers test the flag before making one.
    explicit FlagWhile(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagWhile() { flag_ = false; }
    FlagWhile(const FlagWhile&) = delete;
    FlagWhile& operator=(const FlagWhile&) = delete;

  private:
    bool& flag_;
};

// Shows the session as reconnecting for the life of a coroutine step, its destruction included.
class ReconnectingWhile {
  public:
    explicit ReconnectingWhile(WatchedSession& session) : session_(session) {
        session_.setReconnecting(true);
    }
    ~ReconnectingWhile() { session_.setReconnecting(false); }
    ReconnectingWhile(const ReconnectingWhile&) = delete;
    ReconnectingWhile& operator=(const ReconnectingWhile&) = delete;

  private:
    WatchedSession& session_;
};

}  // namespace

// What one watchdog run counts; a new run starts from zero.
struct InternetWatchdog::Run {
    std::optional<User> user;
    // Both counts are of failures in a row: a physical interface that is up clears the first,
    // while a working tunnel or a physical loss clears the second.
    int physicalLossCount = 0;
    int tunnelFailureCount = 0;
};

InternetWatchdog::InternetWatchdog(WatchedSession& session, InternetReachability& reachability)
    : session_(session),
      reachability_(reachability),
      connectivityWaits_(std::make_unique<core::TaskScope>()) {}

InternetWatchdog::~InternetWatchdog() {
    // Nothing that calls back into this object may outlive it.
    connectivitySubscription_.cancel();
    routeChangeSubscription_.cancel();
    sleepSubscription_.cancel();
    resumeSubscription_.cancel();
    timer_.reset();
    // The waits go before the checks, because a wait that finishes calls _dispatch, which spawns
    // into checks_.
    connectivityWaits_.reset();
    checks_.cancelAll();
}

// Replaces the triggers of an earlier run. Checks already running are not cancelled here; they go
// on with the Run they share. A pending reconnect and its attempt count are kept as well.
void InternetWatchdog::start(std::optional<User> user) {
    connectivitySubscription_.cancel();
    routeChangeSubscription_.cancel();
    sleepSubscription_.cancel();
    resumeSubscription_.cancel();
    timer_.reset();
    connectivityWaits_ = std::make_unique<core::TaskScope>();

    auto run = std::make_shared<Run>();
    run->user = std::move(user);
    connectivitySubscription_ = reachability_.connectivity().changed.subscribe(
        [this, run](const platform::ConnectionKinds& kinds) {
            consolePrint("Internet watchdog: connectivity changed: " + describeKinds(kinds));
            connectivityWaits_->spawn(_dispatchAfterConnectivityChange(run));
        });
    routeChangeSubscription_ = reachability_.routeChanges().settled.subscribe([this, run] {
        if (session_.isSessionConnected()) {
            checks_.spawn(_followRouteChange(run));
        } else if (autoReconnectPending_) {
            // A default route back after the network went: the reconnect need not wait for
            // the next tick.
            checks_.spawn(tryAutoReconnectIfNeeded(run));
        }
    });
    sleepSubscription_ = reachability_.sleep().goingToSleep.subscribe([this] {
        connectedAtSleep_ = session_.isSessionConnected();
        consolePrint(std::string("Internet watchdog: the computer goes to sleep") +
                     (connectedAtSleep_ ? " with the VPN connected" : ""));
    });
    resumeSubscription_ = reachability_.sleep().resumed.subscribe([this, run] {
        consolePrint("Internet watchdog: the computer woke up");
        // The exchange stands first so that the mark from before the sleep is cleared even when
        // the session is still connected.
        if (std::exchange(connectedAtSleep_, false) || session_.isSessionConnected()) {
            checks_.spawn(_checkAfterResume(run));
        } else {
            _dispatch(run);
        }
    });
    timer_ = std::make_unique<core::PeriodicTimer>(kPeriod, [this, run] { _dispatch(run); });
}

// Ends the triggers and the settling waits, but cancels no check that is already running. The
// pending reconnect and the attempt count stay; forgetAutoReconnect() is what clears them.
void InternetWatchdog::stop() {
    connectivitySubscription_.cancel();
    routeChangeSubscription_.cancel();
    sleepSubscription_.cancel();
    resumeSubscription_.cancel();
    timer_.reset();
    connectivityWaits_->cancelAll();
    autoReconnectInProgress_ = false;
    graceUntil_.reset();
}

void InternetWatchdog::forgetAutoReconnect() {
    autoReconnectPending_ = false;
    autoReconnectInProgress_ = false;
    autoReconnectAttempts_ = 0;
    graceUntil_.reset();
}

// Runs in its own scope, so that stop() can drop changes still settling without touching the
// checks. The session's state is read after the pause, not when the change came.
core::Task<void> InternetWatchdog::_dispatchAfterConnectivityChange(std::shared_ptr<Run> run) {
    co_await core::sleep(kConnectivitySettle);
    _dispatch(run);
}

void InternetWatchdog::_dispatch(const std::shared_ptr<Run>& run) {
    if (session_.isSessionConnected()) {
        checks_.spawn(checkWhileRunning(run));
    } else {
        checks_.spawn(tryAutoReconnectIfNeeded(run));
    }
}

// The entry for periodic checks. A tick that comes during another check, a reconnect or a repin is
// dropped, not queued.
core::Task<void> InternetWatchdog::checkWhileRunning(std::shared_ptr<Run> run) {
    if (checkInProgress_ || autoReconnectInProgress_ || repinInProgress_) {
        co_return;
    }
    // Has to come before checkInProgress_ is set, because tryAutoReconnectIfNeeded returns at once
    // while that flag is up.
    if (!session_.isSessionConnected()) {
        co_await tryAutoReconnectIfNeeded(std::move(run));
        co_return;
    }
    if (graceUntil_ && now() < *graceUntil_) {
        consolePrint("Internet watchdog: inside VPN start grace window");
        co_return;
    }
    FlagWhile checking(checkInProgress_);
    co_await _checkOnce(*run);
}

// One reading, counted in the run. The physical interface is asked first, since a tunnel cannot
// work without it and its loss is handled differently from a tunnel failure. Below the limit the
// verdict is failing and the session stays; at the limit the session is ended here, before the
// verdict is returned.
core::Task<InternetWatchdog::Verdict> InternetWatchdog::_checkOnce(Run& run) {
    const bool physicalUp = co_await reachability_.hasPhysicalNetworkUp();
    if (physicalUp) {
        run.physicalLossCount = 0;
        const bool tunnelWorks = co_await V2RayChannel::checkLinuxTunnel();
        if (tunnelWorks) {
            if (run.tunnelFailureCount != 0) {
                consolePrint("Internet watchdog: VPN internet recovered, resetting failures");
            }
            run.tunnelFailureCount = 0;
            co_return Verdict::works;
        }
        ++run.tunnelFailureCount;
        consolePrint("Internet watchdog: VPN tunnel internet failed " +
                     std::to_string(run.tunnelFailureCount) + "/" +
                     std::to_string(kTunnelFailureLimit));
        if (run.tunnelFailureCount < kTunnelFailureLimit) {
            co_return Verdict::failing;
        }
        run.tunnelFailureCount = 0;
        co_await _endSessionForReconnect();
        co_return Verdict::ended;
    }

    ++run.physicalLossCount;
    // Tunnel failures from before the loss must not add up with those after it. If the limit were
    // 3, two failures, a loss and one more failure would give a count of 1, not 3.
    run.tunnelFailureCount = 0;
    consolePrint("Internet watchdog: physical network loss " +
                 std::to_string(run.physicalLossCount) + "/" + std::to_string(kPhysicalLossLimit));
    if (run.physicalLossCount < kPhysicalLossLimit) {
        co_return Verdict::failing;
    }
    run.physicalLossCount = 0;
    co_await stopBecauseInternetLost();
    co_return Verdict::ended;
}

// A network that is still settling (Wi-Fi coming back after a resume, a new uplink getting its
// address) fails one check: the session ends only as the periodic checks would end it, here
// checked again at a short interval until the rule decides.
core::Task<InternetWatchdog::Verdict> InternetWatchdog::_checkUntilDecided(Run& run) {
    // Starts from zero so that failures from before the change do not shorten the decision. Both
    // callers hold repinInProgress_, which turns new periodic checks away while this loop runs.
    run.physicalLossCount = 0;
    run.tunnelFailureCount = 0;
    for (;;) {
        const Verdict verdict = co_await _checkOnce(run);
        if (verdict != Verdict::failing) {
            co_return verdict;
        }
        co_await core::sleep(kRecheckAfterChange);
        // The session may have ended in another way during the pause. The answer is then failing,
        // for which _sayVerdict prints nothing.
        if (!session_.isSessionConnected()) {
            co_return Verdict::failing;
        }
    }
}

void InternetWatchdog::_sayVerdict(Verdict verdict, const std::string& after) {
    if (verdict == Verdict::works) {
        consolePrint("Internet watchdog: VPN tunnel works after the " + after);
    } else if (verdict == Verdict::ended) {
        consolePrint("Internet watchdog: VPN tunnel carries nothing after the " + after);
    }
}

core::Task<void> InternetWatchdog::_endSessionForReconnect() {
    // Set before the stop is awaited, so that the wish to reconnect already stands when the
    // session turns disconnected.
    autoReconnectPending_ = true;
    graceUntil_.reset();
    co_await session_.stopSessionKeepingWatchdog();
    session_.requireReconnect("VPN tunnel lost internet", VpnErrorCode::noInternet);
}

// Not held back by the grace window: a route that is gone does not come back by waiting.
core::Task<void> InternetWatchdog::_followRouteChange(std::shared_ptr<Run> run) {
    if (repinInProgress_ || autoReconnectInProgress_ || !session_.isSessionConnected()) {
        co_return;
    }
    FlagWhile repinning(repinInProgress_);
    consolePrint("Internet watchdog: network changed, pinning the VPN server's route again");
    Verdict verdict = Verdict::failing;
    {
        ReconnectingWhile shown(session_);
        // The route is pinned before the check, so that the tunnel is judged over the new network.
        co_await V2RayChannel::repin();
        verdict = co_await _checkUntilDecided(*run);
    }
    _sayVerdict(verdict, "network change");
}

// At once, and past the grace window: a tunnel from before the sleep is no fresh one.
core::Task<void> InternetWatchdog::_checkAfterResume(std::shared_ptr<Run> run) {
    if (repinInProgress_ || autoReconnectInProgress_ || !session_.isSessionConnected()) {
        co_return;
    }
    // Nothing is repinned here; the flag is borrowed because it holds off both the periodic checks
    // and the handling of a route change.
    FlagWhile checking(repinInProgress_);
    const Verdict verdict = co_await _checkUntilDecided(*run);
    _sayVerdict(verdict, "resume");
}

// Unlike the end after tunnel failures, this one also has the session forget what was running, and
// passes no message of its own, only the error code.
core::Task<void> InternetWatchdog::stopBecauseInternetLost() {
    if (!session_.isSessionConnected()) {
        co_return;
    }
    consolePrint("Internet watchdog: confirmed physical internet loss, stopping VPN");
    autoReconnectPending_ = true;
    graceUntil_.reset();
    co_await session_.stopSessionKeepingWatchdog();
    session_.forgetRunningSession();
    session_.requireReconnect(std::nullopt, VpnErrorCode::noInternet);
}

core::Task<void> InternetWatchdog::tryAutoReconnectIfNeeded(std::shared_ptr<Run> run) {
    // A reconnect needs a pending wish, a disconnected session and a known server, and runs alone.
    if (checkInProgress_ || autoReconnectInProgress_ || !autoReconnectPending_ ||
        session_.isSessionConnected() || !session_.sessionServer()) {
        co_return;
    }
    // Both flags are needed: stop() and forgetAutoReconnect() clear autoReconnectInProgress_ while
    // this coroutine may still run, and checkInProgress_ then still keeps a second attempt out.
    FlagWhile checking(checkInProgress_);
    FlagWhile reconnecting(autoReconnectInProgress_);

    // Through a kept block only the server answers: the reconnect's checks connect to it.
    std::optional<ServerEndpoint> blocked = session_.blockedServer();
    const bool canStart = co_await reachability_.canStartAfterInternetReturned(blocked);
    if (!canStart) {
        consolePrint("Internet watchdog: auto reconnect waiting for real internet");
        co_return;
    }
    // Tested only after the internet was found, so waiting offline uses up no attempt. If the
    // limit were 3, the fourth time the internet is found would give up and ask the user to
    // reconnect.
    if (autoReconnectAttempts_ >= kAutoReconnectLimit) {
        autoReconnectPending_ = false;
        session_.requireReconnect(std::nullopt, VpnErrorCode::autoReconnectFailed);
        co_return;
    }
    ++autoReconnectAttempts_;
    // A copy, so that the server stays the same across the awaits below whatever the session does
    // with its own.
    VpnServer server = *session_.sessionServer();
    session_.setSessionUser(run->user);
    consolePrint("Internet watchdog: internet returned, auto reconnect attempt " +
                 std::to_string(autoReconnectAttempts_));

    co_await core::sleep(kReconnectPause);
    // Read again, because the block may have come or gone during the pause. A failed second check
    // still counts as an attempt and leaves the reconnect pending.
    blocked = session_.blockedServer();
    const bool stillCanStart = co_await reachability_.canStartAfterInternetReturned(blocked);
    if (!stillCanStart) {
        co_return;
    }
    co_await session_.startSession(run->user, std::move(server));
    // The outcome is read from the session's state. If it is not connected, the reconnect stays
    // pending and a later trigger tries again, up to the limit; success gives the next loss its
    // full number of attempts.
    if (session_.isSessionConnected()) {
        autoReconnectPending_ = false;
        autoReconnectAttempts_ = 0;
        run->physicalLossCount = 0;
        run->tunnelFailureCount = 0;
    }
}

}  // namespace vorn
