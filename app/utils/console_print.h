#pragma once

// The app's console print. The session controller, the watchdog and the device identity trace
// their steps with consolePrint(); once the app's logging is installed (log_hooks.h) every
// non-empty print is also offered to the app log.
#include <functional>
#include <string_view>

namespace vorn {

using ConsolePrinter = std::function<void(std::string_view message)>;

// Prints `message` through the printer in force.
void consolePrint(std::string_view message);

// The plain console print: `message` and a line break on standard output, secrets masked (see
// log_redaction.h). What consolePrint does until it is redirected, and the last resort of the
// logging itself.
void plainConsolePrint(std::string_view message);

// Replaces what consolePrint does; an empty printer restores plainConsolePrint.
void setConsolePrinter(ConsolePrinter printer);

}  // namespace vorn
