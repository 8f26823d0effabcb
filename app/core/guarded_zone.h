#pragma once

// The guarded zone: where failures nobody awaited end up (a spawned task that threw). They are
// written to the app log as "ZONE_ERROR: " + error + line break + stack trace and never end the
// process. The app entry routes the line into its log sink; until it does, lines go to stderr.
#include <exception>
#include <functional>
#include <string>

namespace vorn::core {

using ZoneLogger = std::function<void(const std::string& line)>;

// Replaces where zone lines go; an empty logger restores stderr.
void setZoneLogger(ZoneLogger logger);

// Logs an escaped failure. Never throws, even when the logger does.
void reportZoneError(std::exception_ptr error) noexcept;

// The text of a failure as log lines show it (what() of a std::exception).
std::string describeException(std::exception_ptr error);

// The calling thread's stack, one frame per line, for log lines that end with a stack trace.
std::string currentStackTrace();

}  // namespace vorn::core
