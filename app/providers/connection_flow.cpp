/*
 * Runs a connect as a chain of checks before the start, and a disconnect as one stop, both carried
 * to their end by scope_. A start that ends with a session creates watch_, whose ticks repeat the
 * access check and stop the session on a refusal. watch_ is the state these paths share: a
 * successful disconnect, a refusal and the destructor clear it. What is thrown on the way is
 * caught and either worded for the caller, logged or passed on.
 */
#include "app/providers/connection_flow.h"

#include <utility>

#include "app/core/errors.h"
#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/model/access_reply.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/failure_report.h"
#include "app/providers/vpn_provider.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {
namespace {

constexpr char kClassName[] = "ConnectionFlow";

// Serves both the refusal before a start and the one during a session, so a screen gets the same
// fields from either.
ConnectionFlow::Refused refusalOf(const AccessReply& reply) {
    return {reply.reason, reply.message, isPlanReason(reply.reason)};
}

}  // namespace

ConnectionFlow::ConnectionFlow(VpnProvider& vpn, AccessCheck accessCheck,
                               std::shared_ptr<const NetworkService> network)
    : vpn_(vpn), accessCheck_(std::move(accessCheck)), network_(std::move(network)) {}

ConnectionFlow::~ConnectionFlow() {
    // scope_ is the last member and so is destroyed first. The timer's callback spawns into it, so
    // the timer has to go before any member does.
    watch_.reset();
}

// Either sign is enough, so a session counts even while the flag and the view state differ.
bool ConnectionFlow::connectedNow() const {
    return vpn_.isConnected() || vpn_.state() == VpnViewState::connected;
}

core::Task<ConnectionFlow::Outcome> ConnectionFlow::connect(std::optional<User> user,
                                                            VpnServer server) {
    // The arguments are moved on into the coroutine's own parameters, so the operation does not
    // depend on the caller's objects while it waits.
    return scope_.runToEnd(_connect(std::move(user), std::move(server)));
}

core::Task<ConnectionFlow::StopFailure> ConnectionFlow::disconnect() {
    return scope_.runToEnd(_disconnect());
}

core::Task<ConnectionFlow::Outcome> ConnectionFlow::_connect(std::optional<User> user,
                                                             VpnServer server) {
    const std::optional<SetupStatus> setup = co_await vpn_.checkSetup();
    // A host that cannot tell never stops a connection.
    if (setup && !setup->ready()) {
        co_return NotSetUp{*setup};
    }
    const bool online = co_await vpn_.ensureInternetAvailableBeforeStart();
    if (!online) {
        co_return Offline{vpn_.errorCode(), vpn_.errorMessage()};
    }
    // C++ allows no co_await inside a catch block, so the handler only keeps the exception and its
    // trace, and the report is awaited after it.
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        const Json answer = co_await accessCheck_(server.id);
        const AccessReply reply = AccessReply::read(answer);
        if (!reply.canStart) {
            co_return refusalOf(reply);
        }
        co_await vpn_.startVpn(std::move(user), server);
        // startVpn() can return without throwing and still leave no session, so success is judged
        // by the state and not by the return.
        if (!connectedNow()) {
            // A start the route helper refused for a piece of the setup that went missing since
            // the check above (/etc/resolv.conf locked meanwhile) is told as that piece, with
            // what fixes it, not as a fault of the server.
            const std::optional<SetupStatus> setupNow = co_await vpn_.checkSetup();
            if (setupNow && !setupNow->ready()) {
                co_return NotSetUp{*setupNow};
            }
            const std::string engineError = core::trimmedText(vpn_.errorMessage().value_or(""));
            // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
            const std::string line =
                "Selected server connection failed. serverId=" + std::to_string(server.id) +
                ", serverName=" + server.name +
                ", xrayError=" + (engineError.empty() ? "none" : engineError);
            co_await AppLogger::log(line);
            co_return Failed{server, engineError, ""};
        }
        if (const std::shared_ptr<DeviceUsageProvider>& usage = vpn_.deviceUsageProvider()) {
            co_await usage->loadUsage();
        }
        startWatch();
        co_return Connected{};
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    core::Task<std::string> report = reportFailure(kClassName, "connect", failure, stackTrace);
    std::string sentence = co_await std::move(report);
    co_return Failed{server, core::trimmedText(vpn_.errorMessage().value_or("")),
                     std::move(sentence)};
}

core::Task<ConnectionFlow::StopFailure> ConnectionFlow::_disconnect() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        const VpnStopOptions usersStop{.userRequested = true, .keepInternetWatchdog = false};
        co_await vpn_.stopVpn(usersStop);
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (!failure) {
        // Cleared only once the stop has gone through.
        watch_.reset();
        co_return std::nullopt;
    }
    // A stop that failed leaves the session as it was, and the watch with it.
    if (core::isCancellation(failure)) {
        // A cancellation is not a failed stop: it is neither logged nor worded for the user, but
        // goes on to whoever awaits.
        std::rethrow_exception(failure);
    }
    const std::string line = operationFailedLine(kClassName, "disconnect", failure, stackTrace);
    co_await AppLogger::log(line);
    // An empty string is still a failure here, so callers must test whether the optional holds a
    // value, not whether the text is empty.
    co_return vpn_.errorMessage().value_or("");
}

// Assigning replaces the timer of an earlier connect, so two watches never run side by side. The
// tick's coroutine belongs to scope_ and not to the timer, so a tick can reset watch_ and still
// run on to its end.
void ConnectionFlow::startWatch() {
    watch_ =
        std::make_unique<core::PeriodicTimer>(kWatchPeriod, [this] { scope_.spawn(watchTick()); });
}

core::Task<void> ConnectionFlow::watchTick() {
    // A tick that comes while the last one still waits for the service is skipped.
    if (tickRunning_) {
        // For example, a tick begun at 5 s whose answer takes 12 s ends at 17 s: those at 10 s and
        // 15 s return here, and the one at 20 s asks again.
        co_return;
    }
    tickRunning_ = true;
    // Clears the flag on every way out, an exception included. A flag left set would make all
    // later ticks return at once and silently end the checks.
    struct ClearWhenDone {
        bool& flag;
        ~ClearWhenDone() { flag = false; }
    } clear{tickRunning_};
    usageDue_.emit();
    co_await checkAccessWhileConnected();
}

core::Task<void> ConnectionFlow::checkAccessWhileConnected() {
    const std::optional<VpnServer> server = vpn_.selectedServer();
    // Without a session or a server this tick ends but watch_ stays, so the next one looks again.
    if (!connectedNow() || !server) {
        co_return;
    }
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        const Json answer = co_await accessCheck_(server->id);
        const AccessReply reply = AccessReply::read(answer);
        if (reply.canStart) {
            co_return;
        }
        // Dropped before the stop is awaited, so no new tick asks about a session that is already
        // ending.
        watch_.reset();
        // Not the user's stop: the reconnect bookkeeping stays, but the watchdog ends with the
        // session, so nothing reconnects behind the refusal.
        const VpnStopOptions notTheUsersStop{.userRequested = false};
        co_await vpn_.stopVpn(notTheUsersStop);
        // Comes after the stop has returned, so subscribers hear of the refusal when the session
        // has been dealt with.
        sessionRefused_.emit(refusalOf(reply));
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    // An access question that fails is not a refusal: it is logged, the session goes on and the
    // next tick asks again.
    if (failure && !core::isCancellation(failure)) {
        const std::string line =
            operationFailedLine(kClassName, "checkAccessWhileConnected", failure, stackTrace);
        co_await AppLogger::log(line);
    }
}

core::Task<std::string> ConnectionFlow::reportFailure(std::string className, std::string operation,
                                                      std::exception_ptr error,
                                                      std::string stackTrace) const {
    // The qualified name is needed: inside the class the bare one finds this member and hides the
    // free function.
    return vorn::reportFailure(std::move(className), std::move(operation), std::move(error),
                               std::move(stackTrace), network_);
}

}  // namespace vorn
