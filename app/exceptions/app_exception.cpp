/*
 * Names the user-facing error kinds and composes the what() text at construction, so what() only
 * returns a stored string.
 */
#include "app/exceptions/app_exception.h"

#include <utility>

namespace vorn {

std::string_view toString(AppErrorType type) {
    switch (type) {
        case AppErrorType::timeout:
            return "AppErrorType.timeout";
        case AppErrorType::noInternet:
            return "AppErrorType.noInternet";
        case AppErrorType::serverUnavailable:
            return "AppErrorType.serverUnavailable";
        case AppErrorType::unexpected:
            return "AppErrorType.unexpected";
    }
    return "AppErrorType.unexpected";
}

// description_ reads type_ and message_, so it must stay declared after them in the class: members
// are initialised in declaration order.
AppException::AppException(AppErrorType type, std::string message)
    : type_(type),
      message_(std::move(message)),
      description_("AppException(" + std::string(toString(type_)) + ", " + message_ + ")") {}

}  // namespace vorn
