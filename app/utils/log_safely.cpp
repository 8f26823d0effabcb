/*
 * Awaits the app log, catches its failure and, if asked, reports it on the plain console, which
 * does not go back through the log.
 */
#include "app/utils/log_safely.h"

#include <exception>

#include "app/core/guarded_zone.h"
#include "app/utils/app_logger.h"
#include "app/utils/console_print.h"
#include "app/utils/log_lines.h"

namespace vorn {

core::Task<void> _logSafely(std::string text, bool printFallback) {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        // Passes a copy, so the original text is still there for the fallback.
        co_await AppLogger::log(text);
    } catch (...) {
        // Kept outside the handler, because the fallback runs after it ends.
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (!failure || !printFallback) {
        co_return;
    }
    try {
        plainConsolePrint("Logging failed: " + describeFailure(failure, stackTrace) +
                          "\nOriginal message: " + text);
    } catch (...) {
        // The console was the last resort; there is nowhere left to report to.
    }
}

}  // namespace vorn
