#pragma once

// The typed error of the REST layer.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

enum class ApiErrorType {
    timeout,
    noInternet,
    serverUnavailable,
    unauthorized,
    validation,
    malformedResponse,
    unknown,
};

// "ApiErrorType.timeout" and so on; for log lines only.
std::string_view toString(ApiErrorType type);

class ApiException : public std::exception {
  public:
    // `message` is English, worded for the user. `statusCode` is the HTTP status of the response
    // that caused the error, absent for failures without a response.
    ApiException(ApiErrorType type, std::string message,
                 std::optional<int> statusCode = std::nullopt);

    ApiErrorType type() const noexcept { return type_; }
    const std::string& message() const noexcept { return message_; }
    std::optional<int> statusCode() const noexcept { return statusCode_; }

    // "ApiException(ApiErrorType.validation, <message>, status 422)".
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    ApiErrorType type_;
    std::string message_;
    std::optional<int> statusCode_;
    std::string description_;
};

}  // namespace vorn
