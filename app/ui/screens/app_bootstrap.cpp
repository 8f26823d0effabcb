#include "app/ui/screens/app_bootstrap.h"

#include <utility>

#include "app/core/guarded_zone.h"
#include "app/providers/vpn_provider.h"
#include "app/services/local_notification_service.h"
#include "app/theme/theme_controller.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn::ui {

AppBootstrap::AppBootstrap(AppState& state) : VpnMobileApp(state) {
    scope_.spawn(_bootstrap());
}

// Each step catches on its own so that the next one always runs. The bootstrap stops with the
// screen without a check of its own: it runs in the screen's scope.
core::Task<void> AppBootstrap::_bootstrap() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await theme::ThemeController::instance().loadTheme();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await _logBootstrapFailure(std::exchange(failure, nullptr), "loadTheme", stackTrace);
    }

    // Before anything reads the engine's state: what a crashed run left behind (routes, DNS,
    // the block) is undone first. The host answers engine calls one at a time in the order they
    // come, so the main page's own status queries, sent meanwhile, are answered after it.
    co_await context().state.vpn->repairAbandonedSession();

    try {
        co_await context().state.vpn->restoreState();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await _logBootstrapFailure(std::exchange(failure, nullptr), "restoreState", stackTrace);
    }

    try {
        co_await LocalNotificationService::init();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await _logBootstrapFailure(std::exchange(failure, nullptr), "LocalNotificationService",
                                      stackTrace);
    }
}

core::Task<void> AppBootstrap::_logBootstrapFailure(std::exception_ptr error, std::string step,
                                                    std::string stackTrace) {
    try {
        co_await AppLogger::log(withStackTrace(
            "BOOTSTRAP " + step + " ERROR: " + core::describeException(error), stackTrace));
    } catch (...) {
        // A bootstrap line that cannot be logged is dropped: the next step still runs.
    }
}

}  // namespace vorn::ui
