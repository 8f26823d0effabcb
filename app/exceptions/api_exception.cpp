/*
 * Composes the log text of a REST error once, in the constructor, so that what() can return a
 * pointer into a stored string without building anything; the kind's name comes from toString.
 */
#include "app/exceptions/api_exception.h"

#include <utility>

namespace vorn {

std::string_view toString(ApiErrorType type) {
    switch (type) {
        case ApiErrorType::timeout:
            return "ApiErrorType.timeout";
        case ApiErrorType::noInternet:
            return "ApiErrorType.noInternet";
        case ApiErrorType::serverUnavailable:
            return "ApiErrorType.serverUnavailable";
        case ApiErrorType::unauthorized:
            return "ApiErrorType.unauthorized";
        case ApiErrorType::validation:
            return "ApiErrorType.validation";
        case ApiErrorType::malformedResponse:
            return "ApiErrorType.malformedResponse";
        case ApiErrorType::unknown:
            return "ApiErrorType.unknown";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "ApiErrorType.unknown";
}

ApiException::ApiException(ApiErrorType type, std::string message, std::optional<int> statusCode)
    : type_(type), message_(std::move(message)), statusCode_(statusCode) {
    // Reads message_, not the parameter, which has already been moved from. Without a status the
    // text is "ApiException(ApiErrorType.timeout, <message>)".
    description_ = "ApiException(" + std::string(toString(type_)) + ", " + message_;
    if (statusCode_) {
        description_ += ", status " + std::to_string(*statusCode_);
    }
    description_ += ")";
}

}  // namespace vorn
