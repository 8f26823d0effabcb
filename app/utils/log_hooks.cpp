/*
 * Connects failure hooks and console prints to the app log. Each path builds a prefixed line and
 * spawns _logSafely() without waiting for it. The catch blocks keep exceptions from leaving the
 * noexcept hooks, which would end the process.
 */
#include "app/utils/log_hooks.h"

#include <string>
#include <string_view>

#include "app/core/guarded_zone.h"
#include "app/core/task_scope.h"
#include "app/utils/console_print.h"
#include "app/utils/log_lines.h"
#include "app/utils/log_safely.h"

namespace vorn {

void installAppLogging() noexcept {
    core::setZoneLogger([](const std::string& line) { core::spawn(_logSafely(line)); });
    setConsolePrinter([](std::string_view message) {
        if (!message.empty()) {
            // No fallback: the message is printed below anyway.
            core::spawn(_logSafely("DEBUG: " + std::string(message), false));
        }
        // Calling consolePrint() here would enter this printer again without end.
        plainConsolePrint(message);
    });
}

void reportFrameworkError(std::exception_ptr error) noexcept {
    try {
        // Printed before the log line is built, so the console has the error even if that step
        // throws.
        plainConsolePrint("Unhandled UI error: " + core::describeException(error));
        core::spawn(
            _logSafely("FRAMEWORK_ERROR: " + describeFailure(error, core::currentStackTrace())));
    } catch (...) {
        // An error hook that fails has nowhere to report to.
    }
}

void logFrameworkError(std::string_view description) noexcept {
    try {
        core::spawn(_logSafely("FRAMEWORK_ERROR: " +
                               withStackTrace(description, core::currentStackTrace())));
    } catch (...) {
        // As above.
    }
}

bool reportPlatformError(std::exception_ptr error) noexcept {
    try {
        core::spawn(_logSafely("PLATFORM_UNCAUGHT_ERROR: " +
                               describeFailure(error, core::currentStackTrace())));
    } catch (...) {
        // As above: the error still counts as handled.
    }
    return true;
}

}  // namespace vorn
