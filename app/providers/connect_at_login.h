#pragma once

// Connect at login: in a run that the desktop started at login with the choice on, connect to
// the last server through the connection flow as soon as the start-up has ended, a user is
// signed in and the machine has a default route (the network often comes up after the session).
// It happens at most once per run, and never over what the user or the start-up did first: a
// session that runs or is being started, a reconnect the watchdog waits for, or a kept block.
#include <chrono>
#include <functional>
#include <memory>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/core/timer.h"

namespace vorn {

class AuthProvider;
class StartupSequence;
class VpnProvider;

class ConnectAtLogin {
  public:
    // How often the default route is looked for while everything else is ready.
    static constexpr std::chrono::seconds kRouteCheckPeriod{2};

    // The objects must outlive this one. `hasDefaultRoute` defaults to the kernel's tables.
    ConnectAtLogin(AuthProvider& auth, VpnProvider& vpn, StartupSequence& startup,
                   std::function<bool()> hasDefaultRoute = {});
    ~ConnectAtLogin();
    ConnectAtLogin(const ConnectAtLogin&) = delete;
    ConnectAtLogin& operator=(const ConnectAtLogin&) = delete;

    // Waits for the moment to connect; later calls do nothing.
    void arm();
    // The connect has been asked for, or there was nothing to do: this run is over for it.
    bool done() const { return done_; }

  private:
    void consider();
    core::Task<void> connect();

    AuthProvider& auth_;
    VpnProvider& vpn_;
    StartupSequence& startup_;
    std::function<bool()> hasDefaultRoute_;
    bool armed_ = false;
    bool done_ = false;
    core::Subscription authChanges_;
    core::Subscription vpnChanges_;
    core::Subscription startupChanges_;
    std::unique_ptr<core::PeriodicTimer> routeChecks_;
    // Last: the connect it asked for ends before anything it uses.
    core::TaskScope scope_;
};

}  // namespace vorn
