/*
 * Turns an escaped exception into one log text and hands it to the installed logger, or to stderr
 * when there is none. The report joins the exception's description to a stack trace whose symbols
 * are demangled where possible. The trace shows where the report was made, not where the exception
 * was thrown.
 */
#include "app/core/guarded_zone.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <glib.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <utility>

namespace vorn::core {
namespace {

ZoneLogger& zoneLogger() {
    static ZoneLogger logger;
    return logger;
}

// backtrace_symbols gives "binary(mangled+0x12) [0x...]"; the demangled name is what a reader
// of the log needs.
std::string readableFrame(const char* symbol) {
    std::string text(symbol);
    auto open = text.find('(');
    auto plus = text.find('+', open);
    // Without a name between '(' and '+', as in "app(+0x12)", there is nothing to demangle.
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) {
        return text;
    }
    // For "app(_Z3runv+0x12)", open is 3 and plus is 11, so the 7 characters "_Z3runv" are cut out
    // and the result reads "app(run()+0x12)".
    std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !name) {
        return text;
    }
    return text.substr(0, open + 1) + name.get() + text.substr(plus);
}

}  // namespace

void setZoneLogger(ZoneLogger logger) {
    zoneLogger() = std::move(logger);
}

void reportZoneError(std::exception_ptr error) noexcept {
    try {
        std::string line =
            "ZONE_ERROR: " + describeException(std::move(error)) + "\n" + currentStackTrace();
        if (zoneLogger()) {
            zoneLogger()(line);
        } else {
            g_printerr("%s\n", line.c_str());
        }
    } catch (...) {
        // Logging is the last resort here; a failing logger must not take the process down.
    }
}

std::string describeException(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

std::string currentStackTrace() {
    std::array<void*, 64> frames{};
    int count = backtrace(frames.data(), static_cast<int>(frames.size()));
    // The symbols come in a single malloc block, so one free releases the array and its strings.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames.data(), count),
                                                         &std::free);
    std::string trace;
    // Frame 0 is this function.
    for (int i = 1; symbols && i < count; ++i) {
        // Numbering starts at 0 with the caller of this function.
        trace += "#" + std::to_string(i - 1) + " " + readableFrame(symbols.get()[i]) + "\n";
    }
    return trace;
}

}  // namespace vorn::core
