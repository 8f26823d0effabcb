/*
 * Builds failure lines in layers: operationFailedLine() adds the operation to describeFailure(),
 * which turns the exception into text and leaves the joining to withStackTrace().
 */
#include "app/utils/log_lines.h"

#include <utility>

#include "app/core/guarded_zone.h"

namespace vorn {

std::string withStackTrace(std::string_view head, std::string_view stackTrace) {
    // Only trailing breaks go: "a\nb\n\n" becomes "a\nb". An empty trace still leaves the break
    // after the head.
    while (!stackTrace.empty() && stackTrace.back() == '\n') {
        stackTrace.remove_suffix(1);
    }
    return std::string(head) + "\n" + std::string(stackTrace);
}

std::string describeFailure(std::exception_ptr error, std::string_view stackTrace) {
    return withStackTrace(core::describeException(std::move(error)), stackTrace);
}

std::string operationFailedLine(std::string_view className, std::string_view operation,
                                std::exception_ptr error, std::string_view stackTrace) {
    return std::string(className) + "." + std::string(operation) +
           " failed: " + describeFailure(std::move(error), stackTrace);
}

}  // namespace vorn
