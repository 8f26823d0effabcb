#pragma once

// Shortened forms of values that log lines and console prints may show.
#include <string>
#include <string_view>

namespace vorn {

// Only this form of the device identifier reaches a log line or the console: "null" for the
// empty text, "***" for fewer than 9 characters, otherwise the first 4 characters, "***" and the
// last 4.
std::string _maskValue(std::string_view text);

// A message of the service for a log line: "none" when empty, cut after 200 characters
// (followed by "...") when longer.
std::string _safeLogMessage(std::string_view text);

}  // namespace vorn
