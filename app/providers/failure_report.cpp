/*
 * Turns an exception into the message for the user, by way of a log line and the error mapper.
 */
#include "app/providers/failure_report.h"

#include <utility>

#include "app/core/errors.h"
#include "app/services/api_error_mapper.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {

core::Task<std::string> reportFailure(std::string className, std::string operation,
                                      std::exception_ptr error, std::string stackTrace,
                                      std::shared_ptr<const NetworkService> network) {
    // Checked first, so that a cancelled operation neither writes to the log nor starts an
    // internet check.
    if (core::isCancellation(error)) {
        std::rethrow_exception(error);
    }
    co_await AppLogger::log(operationFailedLine(className, operation, error, stackTrace));
    // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
    ApiErrorMapper::InternetCheck internetCheck = [network]() {
        return network->hasInternetConnection();
    };
    AppException mapped = co_await ApiErrorMapper::map(error, std::move(internetCheck));
    co_return mapped.message();
}

}  // namespace vorn
