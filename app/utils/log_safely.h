#pragma once

// _logSafely: hands a line to the app log and never fails. The error hooks and the console
// print redirection (log_hooks.h) log through it.
#include <string>

#include "app/core/task.h"

namespace vorn {

// Awaits AppLogger::log(text). When that fails and `printFallback` is true, prints
// "Logging failed: " + error + line break + stack trace + line break + "Original message: " +
// text through the plain console print; otherwise the failure is dropped.
core::Task<void> _logSafely(std::string text, bool printFallback = true);

}  // namespace vorn
