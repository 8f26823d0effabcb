#pragma once

// ConnectionFlow: what a connect or disconnect asked for on a screen does, in one place for every
// control that offers it (the power button, the servers page). A connect checks, in this order,
// that the machine is set up, that there is internet and that the service lets this device start
// on the server, then starts the session; it gives a typed outcome that the screen only words.
// While a session it started runs, the flow asks the service again every 5 seconds and ends the
// session when the answer turns to a refusal.
//
// Owned by the session controller (VpnProvider::connection()), so it lives exactly as long as the
// session it watches. Its operations run in its own scope and reach their end whoever awaited
// them.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/core/timer.h"
#include "app/model/json.h"
#include "app/model/user.h"
#include "app/model/vpn_server.h"
#include "app/providers/vpn_view_state.h"
#include "app/services/network_service.h"
#include "app/services/setup_status.h"

namespace vorn {

class VpnProvider;

class ConnectionFlow {
  public:
    static constexpr std::chrono::seconds kWatchPeriod{5};

    // Asks the service whether this device may start on the server with this id, and gives its
    // answer as sent.
    using AccessCheck = std::function<core::Task<Json>(std::int64_t serverId)>;

    // The outcomes of connect().
    struct Connected {};
    // The service said no. `message` is empty when it sent none.
    struct Refused {
        std::string reason;
        std::string message;
        // The refusal is about the account's plan: a subscription can mend it.
        bool planRefusal = false;
    };
    struct NotSetUp {
        SetupStatus setup;
    };
    // No working internet; the controller's error as it then stood, to word it.
    struct Offline {
        std::optional<VpnErrorCode> errorCode;
        std::optional<std::string> errorMessage;
    };
    // The start went wrong: `engineError` is the controller's error text, trimmed (empty when it
    // has none); `failure` the user's sentence for a failure that ended the attempt early (empty
    // when the start ran to its end).
    struct Failed {
        VpnServer server;
        std::string engineError;
        std::string failure;
    };
    using Outcome = std::variant<Connected, Refused, NotSetUp, Offline, Failed>;

    // The outcome of disconnect(): nullopt when the session ended, else the user's sentence for
    // the failed stop (empty when the controller has none).
    using StopFailure = std::optional<std::string>;

    ConnectionFlow(VpnProvider& vpn, AccessCheck accessCheck,
                   std::shared_ptr<const NetworkService> network);
    ~ConnectionFlow();
    ConnectionFlow(const ConnectionFlow&) = delete;
    ConnectionFlow& operator=(const ConnectionFlow&) = delete;

    core::Task<Outcome> connect(std::optional<User> user, VpnServer server);
    // The user's stop: it also ends the watchdog and lifts a kept block.
    core::Task<StopFailure> disconnect();

    // Whether the 5-second watch runs.
    bool watching() const { return watch_ != nullptr; }
    // Each watch tick, before the access question: screens that show the account's traffic
    // refresh it.
    core::Signal<>& usageDue() { return usageDue_; }
    // The watch ended the session because the service refused it; `message` may be empty.
    core::Signal<const Refused&>& sessionRefused() { return sessionRefused_; }

    // Logs className + "." + operation + " failed: …" and gives the user's sentence for the
    // failure, as the error mapper words it with the controller's internet check.
    core::Task<std::string> reportFailure(std::string className, std::string operation,
                                          std::exception_ptr error, std::string stackTrace) const;

  private:
    core::Task<Outcome> _connect(std::optional<User> user, VpnServer server);
    core::Task<StopFailure> _disconnect();
    core::Task<void> watchTick();
    core::Task<void> checkAccessWhileConnected();
    bool connectedNow() const;
    void startWatch();

    VpnProvider& vpn_;
    AccessCheck accessCheck_;
    std::shared_ptr<const NetworkService> network_;
    std::unique_ptr<core::PeriodicTimer> watch_;
    bool tickRunning_ = false;
    core::Signal<> usageDue_;
    core::Signal<const Refused&> sessionRefused_;
    // Last: what the flow started ends before the state it reports on.
    core::TaskScope scope_;
};

}  // namespace vorn
