#pragma once

// The shapes of the app's failure lines. A failure line ends with the error, a line break and
// the stack trace at the place where the failure was caught, for example
// "AuthProvider.signin failed: <error>\n<stack trace>".
#include <exception>
#include <string>
#include <string_view>

namespace vorn {

// `head`, a line break and `stackTrace` (without its trailing line breaks).
std::string withStackTrace(std::string_view head, std::string_view stackTrace);

// The error's text, a line break and the stack trace.
std::string describeFailure(std::exception_ptr error, std::string_view stackTrace);

// className + "." + operation + " failed: " + describeFailure(error, stackTrace).
std::string operationFailedLine(std::string_view className, std::string_view operation,
                                std::exception_ptr error, std::string_view stackTrace);

}  // namespace vorn
