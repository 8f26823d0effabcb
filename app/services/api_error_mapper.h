#pragma once

// Turns any error that reaches a screen or a state object into the AppException whose message
// the user sees. Only the kind of failure counts: an ApiException's own message is not shown
// here, and its type only matters for the code that raised it.
#include <exception>
#include <functional>

#include "app/core/task.h"
#include "app/exceptions/app_exception.h"

namespace vorn {

class ApiErrorMapper {
  public:
    // Every caller passes NetworkService::hasInternetConnection.
    using InternetCheck = std::function<core::Task<bool>()>;

    // An AppException comes back unchanged; a time-out gives `timeout`; a socket or HTTP client
    // failure gives `serverUnavailable` when `internetCheck` answers true and `noInternet` when it
    // answers false or fails; anything else gives `unexpected`. Never throws.
    static core::Task<AppException> map(std::exception_ptr error, InternetCheck internetCheck);
};

}  // namespace vorn
