#pragma once

// The error as the user sees it: screens and state objects show only its message.
#include <exception>
#include <string>
#include <string_view>

namespace vorn {

enum class AppErrorType {
    timeout,
    noInternet,
    serverUnavailable,
    unexpected,
};

// "AppErrorType.unexpected" and so on; for log lines only.
std::string_view toString(AppErrorType type);

class AppException : public std::exception {
  public:
    AppException(AppErrorType type, std::string message);

    AppErrorType type() const noexcept { return type_; }
    const std::string& message() const noexcept { return message_; }

    // "AppException(AppErrorType.timeout, <message>)".
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    AppErrorType type_;
    std::string message_;
    std::string description_;
};

}  // namespace vorn
