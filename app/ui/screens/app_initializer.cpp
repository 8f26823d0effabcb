/*
 * Brings the state objects up in a fixed order, so that each step can rely on what the earlier
 * ones left in them. The steps are awaited one after another; just the three startup tasks
 * overlap, joined by whenAll before registration begins. An exception outside the two guarded
 * steps leaves initialize() and skips all that follows it.
 */
#include "app/ui/screens/app_initializer.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/core/guarded_zone.h"
#include "app/core/when_all.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/vpn_provider.h"
#include "app/services/device_bootstrap_service.h"
#include "app/utils/app_logger.h"

namespace vorn::ui {
namespace {

// Drops the result so that tasks of different types fit into one vector of Task<void>. An
// exception still passes through the co_await, and the by-value parameter keeps the task in this
// coroutine's frame until it has ended.
template <class T>
core::Task<void> withoutResult(core::Task<T> task) {
    co_await std::move(task);
}

}  // namespace

core::Task<void> AppInitializer::initialize(AppState& state) {
    AuthProvider& auth = *state.auth;
    VpnProvider& vpn = *state.vpn;
    DeviceUsageProvider& usage = *state.deviceUsage;
    co_await AppLogger::log("AppInitializer started");

    vpn.startListeningVpnStatus();
    co_await vpn.restoreState();

    co_await AppLogger::log("Running startup tasks: auth.tryAutoLogin, loadServer, getVpnRunning");
    std::vector<core::Task<void>> startupTasks;
    startupTasks.push_back(withoutResult(auth.tryAutoLogin()));
    startupTasks.push_back(vpn.loadServer());
    startupTasks.push_back(withoutResult(vpn.getVpnRunning()));
    co_await core::whenAll(std::move(startupTasks));
    co_await AppLogger::log("Startup tasks completed");

    co_await AppLogger::log("Starting DeviceBootstrapService");
    // A co_await is not allowed inside a catch handler, so the exception is kept here and logged
    // after the block. The usage load below does the same.
    std::exception_ptr registrationFailure;
    try {
        DeviceBootstrapService bootstrap;
        co_await bootstrap.registerDeviceIfNeeded();
        co_await AppLogger::log("DeviceBootstrapService completed");
    } catch (...) {
        registrationFailure = std::current_exception();
    }
    if (registrationFailure) {
        co_await AppLogger::log("Device bootstrap failed: " +
                                core::describeException(registrationFailure));
    }

    // Read after whenAll, so the watchdog gets the user as the automatic sign-in left it, or
    // nullopt.
    std::optional<User> user = auth.user();
    if (vpn.isConnected()) {
        co_await vpn.restoreState();
    }
    vpn.startInternetWatchdog(user);

    std::exception_ptr usageFailure;
    try {
        co_await usage.loadUsage();
    } catch (...) {
        usageFailure = std::current_exception();
    }
    if (usageFailure) {
        co_await AppLogger::log("Device usage load failed: " +
                                core::describeException(usageFailure));
    }
}

}  // namespace vorn::ui
