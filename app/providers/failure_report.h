#pragma once

// How the app-wide state objects report a failed operation: one failure line for the developers'
// log, and the sentence the user sees, as the error mapper words it.
#include <exception>
#include <memory>
#include <string>

#include "app/core/task.h"
#include "app/services/network_service.h"

namespace vorn {

// Hands className + "." + operation + " failed: " + error + line break + stack trace to the app
// log and waits for it, then maps the error with `network`'s internet check and gives the
// message. A failure of the logging itself is passed on. A cancelled call is not a failure to
// report to the user: it is passed on unchanged, without a log line.
core::Task<std::string> reportFailure(std::string className, std::string operation,
                                      std::exception_ptr error, std::string stackTrace,
                                      std::shared_ptr<const NetworkService> network);

}  // namespace vorn
