#pragma once

// Where the app's uncaught failures and console prints go. The app entry calls
// installAppLogging() first thing, and hands the UI toolkit's and the platform's error hooks to
// reportFrameworkError() and reportPlatformError(). None of these ever throws.
#include <exception>
#include <string_view>

namespace vorn {

// Routes the guarded zone's failures (core::setZoneLogger) to _logSafely as "ZONE_ERROR: " +
// error + line break + stack trace, and redirects consolePrint: a non-empty message is offered
// to _logSafely as "DEBUG: " + message (without the print fallback, not awaited), and every
// message, empty or not, still goes to the plain console print.
void installAppLogging() noexcept;

// The UI toolkit's error hook (a failure while building, laying out or drawing): reports the
// error on the console, then logs "FRAMEWORK_ERROR: " + error + line break + stack trace.
void reportFrameworkError(std::exception_ptr error) noexcept;

// The platform's uncaught-error hook: logs "PLATFORM_UNCAUGHT_ERROR: " + error + line break +
// stack trace and answers true, so the platform treats the error as handled and the app goes on.
bool reportPlatformError(std::exception_ptr error) noexcept;

// For toolkit errors that are not exceptions (a GTK critical while laying out or drawing), once
// the toolkit has shown them its own way: logs "FRAMEWORK_ERROR: " + description + line break +
// the current stack trace.
void logFrameworkError(std::string_view description) noexcept;

}  // namespace vorn
