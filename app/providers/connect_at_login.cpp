/*
 * The listeners on the account, the session and the start-up, and a two-second timer, all lead to
 * consider(), which judges the whole situation afresh on each call. It either leaves the triggers
 * in place and waits for the next one, or sets done_ and drops them all, with or without a
 * connect() spawned in scope_. Nothing happens before arm() is called.
 */
#include "app/providers/connect_at_login.h"

#include <string>
#include <utility>
#include <variant>

#include "app/platform/default_route.h"
#include "app/providers/auth_provider.h"
#include "app/providers/startup_sequence.h"
#include "app/providers/vpn_provider.h"
#include "app/utils/console_print.h"

namespace vorn {

ConnectAtLogin::ConnectAtLogin(AuthProvider& auth, VpnProvider& vpn, StartupSequence& startup,
                               std::function<bool()> hasDefaultRoute)
    : auth_(auth),
      vpn_(vpn),
      startup_(startup),
      hasDefaultRoute_(hasDefaultRoute ? std::move(hasDefaultRoute)
                                       : [] { return platform::hasDefaultRoute(); }) {}

ConnectAtLogin::~ConnectAtLogin() = default;

void ConnectAtLogin::arm() {
    if (armed_) {
        return;
    }
    armed_ = true;
    authChanges_ = auth_.addListener([this] { consider(); });
    vpnChanges_ = vpn_.addListener([this] { consider(); });
    startupChanges_ = startup_.addListener([this] { consider(); });
    // A default route can only be asked for through hasDefaultRoute_, so the timer repeats the
    // question.
    routeChecks_ = std::make_unique<core::PeriodicTimer>(kRouteCheckPeriod, [this] { consider(); });
    // The conditions may hold already, and then no change would come to set off the first look.
    consider();
}

void ConnectAtLogin::consider() {
    if (done_ || !startup_.finished()) {
        return;
    }
    const VpnViewState state = vpn_.state();
    const bool sessionOrBlock = state == VpnViewState::connected ||
                                state == VpnViewState::preparing ||
                                state == VpnViewState::connecting || vpn_.isConnected() ||
                                vpn_.autoReconnectPending() || vpn_.trafficBlocked();
    // Tested before the cases that wait, so a session being prepared ends the matter for this run.
    if (sessionOrBlock) {
        consolePrint("Connect at login: a session is already there, nothing to do");
        done_ = true;
    } else if (isBusy(state) || !auth_.isAuthenticated() || !vpn_.selectedServer() ||
               !hasDefaultRoute_()) {
        // A server list that loads, or a stop that ends, settles by itself.
        return;
    } else {
        // Set before the spawn, so a listener called while connect() changes the session returns
        // at the first check.
        done_ = true;
        scope_.spawn(connect());
    }
    authChanges_.cancel();
    vpnChanges_.cancel();
    startupChanges_.cancel();
    routeChecks_.reset();
}

core::Task<void> ConnectAtLogin::connect() {
    consolePrint("Connect at login: connecting to the last server");
    const ConnectionFlow::Outcome outcome =
        co_await vpn_.connection().connect(auth_.user(), *vpn_.selectedServer());
    // The main page shows the state a failed start left; the log keeps which way it ended.
    if (!std::holds_alternative<ConnectionFlow::Connected>(outcome)) {
        // The number is the position in ConnectionFlow::Outcome: 1 refused, 2 not set up, 3
        // offline, 4 failed.
        consolePrint("Connect at login: the connection was not made (outcome " +
                     std::to_string(outcome.index()) + ")");
    }
}

}  // namespace vorn
