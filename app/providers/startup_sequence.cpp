#include "app/providers/startup_sequence.h"

#include <exception>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/when_all.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/vpn_provider.h"
#include "app/services/device_bootstrap_service.h"
#include "app/services/local_notification_service.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {
namespace {

core::Task<void> registerThisDevice() {
    const DeviceBootstrapService registration;
    co_await registration.registerDeviceIfNeeded();
}

core::Task<void> logStepFailure(std::string step, std::exception_ptr error,
                                std::string stackTrace) {
    try {
        co_await AppLogger::log(withStackTrace(
            "BOOTSTRAP " + step + " ERROR: " + core::describeException(error), stackTrace));
    } catch (...) {
        // A line that cannot be logged is dropped: the next step still runs.
    }
}

std::optional<std::int64_t> idOf(const std::optional<User>& user) {
    return user ? std::optional(user->id) : std::nullopt;
}

}  // namespace

StartupSequence::StartupSequence(AuthProvider& auth, VpnProvider& vpn,
                                 std::shared_ptr<DeviceUsageProvider> usage,
                                 StartupDependencies dependencies)
    : auth_(auth), vpn_(vpn), usage_(std::move(usage)), dependencies_(std::move(dependencies)) {
    if (!dependencies_.registerDevice) {
        dependencies_.registerDevice = registerThisDevice;
    }
    if (!dependencies_.initNotifications) {
        dependencies_.initNotifications = LocalNotificationService::init;
    }
    vpn_.setDeviceUsageProvider(usage_);
}

StartupSequence::~StartupSequence() = default;

void StartupSequence::start() {
    if (started_) {
        return;
    }
    started_ = true;
    operations_.spawn(_run());
}

std::vector<StartupSequence::Step> StartupSequence::_stepsAfterSessionRead() {
    return {
        {"restoreState", [this] { return vpn_.restoreState(); }},
        {"startListeningVpnStatus", [this] { return _startListening(); }},
        {"loadServer", [this] { return _loadServer(); }},
        {"checkSetup", [this] { return _checkSetup(); }},
        {"getVpnRunning", [this] { return _getVpnRunning(); }},
        {"refreshAccount", [this] { return _refreshAccount(); }},
        {"DeviceBootstrapService", [this] { return dependencies_.registerDevice(); }},
        {"startInternetWatchdog", [this] { return _startInternetWatchdog(); }},
        {"startAutoRefresh", [this] { return _startAutoRefresh(); }},
        {"LocalNotificationService", [this] { return _initNotifications(); }},
    };
}

core::Task<void> StartupSequence::_run() {
    Step theme{"loadTheme", [this] { return _loadTheme(); }};
    co_await _runStep(std::move(theme));
    // The reading of the stored session does not wait for the repair, which the route helper
    // makes a good part of the launch: it reads the secure store, not the engine, and a token
    // it renews goes to the service, which a crashed run's block lets through. A sign-in, and
    // every step that reads the engine, waits for the repair (_repairOnce).
    std::vector<core::Task<void>> untilSessionRead;
    untilSessionRead.push_back(_repairOnce());
    untilSessionRead.push_back(_runStep({"initAuth", [this] { return _initAuth(); }}));
    co_await core::whenAll(std::move(untilSessionRead));
    _continueOnceSessionRead();
}

core::Task<void> StartupSequence::_repairOnce() {
    if (repaired_) {
        co_return;
    }
    auto start = [this] { return _repairStep(); };
    co_await repair_.run(start);
}

// Marked inside the shared run, so that no caller finds it neither running nor done.
core::Task<void> StartupSequence::_repairStep() {
    Step repair{"repairAbandonedSession", [this] { return _repair(); }};
    co_await _runStep(std::move(repair));
    repaired_ = true;
}

void StartupSequence::_continueOnceSessionRead() {
    if (sessionRead_ && !continued_) {
        continued_ = true;
        operations_.spawn(_runAfterSessionRead());
    }
}

core::Task<void> StartupSequence::_runAfterSessionRead() {
    co_await _repairOnce();
    for (Step& step : _stepsAfterSessionRead()) {
        co_await _runStep(std::move(step));
    }
    finished_ = true;
    notifyListeners();
}

core::Task<void> StartupSequence::_runStep(Step step) {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await step.run();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    stepsEnded_.emplace_back(step.name);
    if (failure) {
        co_await logStepFailure(step.name, failure, std::move(stackTrace));
    }
}

core::Task<void> StartupSequence::retrySignIn() {
    if (signingIn_ || sessionRead_) {
        co_return;
    }
    core::Task<void> reading = operations_.runToEnd(_readAgain());
    co_await std::move(reading);
}

core::Task<void> StartupSequence::_readAgain() {
    Step step{"initAuth", [this] { return _initAuth(); }};
    co_await _runStep(std::move(step));
    _continueOnceSessionRead();
}

core::Task<void> StartupSequence::_loadTheme() {
    if (dependencies_.loadTheme) {
        co_await dependencies_.loadTheme();
    }
}

core::Task<void> StartupSequence::_initAuth() {
    signingIn_ = true;
    signInFailed_ = false;
    notifyListeners();
    std::exception_ptr failure;
    try {
        co_await _readStoredSession();
    } catch (...) {
        failure = std::current_exception();
    }
    signingIn_ = false;
    sessionRead_ = !failure;
    signInFailed_ = static_cast<bool>(failure);
    notifyListeners();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// A remembered session whose token is no longer valid is renewed here, before the main page
// shows; a valid one is refreshed from the service later (refreshAccount), so the launch screen
// waits for no more than reading the store.
core::Task<void> StartupSequence::_readStoredSession() {
    co_await auth_.init();
    if (auth_.rememberMe() && !auth_.isAuthenticated()) {
        co_await _repairOnce();
        autoLoginRan_ = true;
        co_await auth_.tryAutoLogin();
    }
}

core::Task<void> StartupSequence::_repair() {
    co_await vpn_.repairAbandonedSession();
}

core::Task<void> StartupSequence::_startListening() {
    vpn_.startListeningVpnStatus();
    co_return;
}

// The user's stored choice wins over the last session's server and over the fastest one.
core::Task<void> StartupSequence::_loadServer() {
    co_await vpn_.loadServer(VpnProvider::UnstoredServer::fastest);
}

core::Task<void> StartupSequence::_checkSetup() {
    co_await vpn_.checkSetup();
}

core::Task<void> StartupSequence::_getVpnRunning() {
    co_await vpn_.getVpnRunning();
}

core::Task<void> StartupSequence::_refreshAccount() {
    if (!autoLoginRan_ && auth_.rememberMe() && auth_.isAuthenticated()) {
        autoLoginRan_ = true;
        co_await auth_.tryAutoLogin();
    }
}

core::Task<void> StartupSequence::_startInternetWatchdog() {
    watchdogUserId_ = idOf(auth_.user());
    vpn_.startInternetWatchdog(auth_.user());
    authChanges_ = auth_.addListener([this] { _followUser(); });
    co_return;
}

void StartupSequence::_followUser() {
    const std::optional<std::int64_t> id = idOf(auth_.user());
    if (id != watchdogUserId_) {
        watchdogUserId_ = id;
        vpn_.startInternetWatchdog(auth_.user());
        if (id) {
            operations_.spawn(_startForNewUser());
        }
    }
}

// What belongs to the account rather than to the run: the device's credentials (which the
// sign-in forgot) and the traffic the service counts for it.
core::Task<void> StartupSequence::_startForNewUser() {
    co_await _runStep(
        {"DeviceBootstrapService", [this] { return dependencies_.registerDevice(); }});
    co_await _runStep({"loadUsage", [this] { return usage_->loadUsage(); }});
}

core::Task<void> StartupSequence::_startAutoRefresh() {
    usage_->startAutoRefresh();
    co_return;
}

core::Task<void> StartupSequence::_initNotifications() {
    co_await NotificationPermission::requestPermission();
    co_await dependencies_.initNotifications();
}

}  // namespace vorn
