#pragma once

// The typed error of the engine channel: a kind, a sentence for the user and a text for the log.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

enum class VpnChannelErrorCode {
    methodUnavailable,
    permissionDenied,
    timeout,
    engineStartFailed,
    nativeFailure,
    invalidNativeResponse,
};

// "VpnChannelErrorCode.timeout" and so on, as log lines write it.
std::string_view toString(VpnChannelErrorCode code);

class VpnChannelException : public std::exception {
  public:
    VpnChannelException(VpnChannelErrorCode code, std::string userMessage,
                        std::optional<std::string> technicalMessage = std::nullopt);

    // The shared error of an app-side time limit that elapsed before the engine answered.
    static const VpnChannelException& channelTimeout();

    VpnChannelErrorCode code() const noexcept { return code_; }
    // English, fit to show to the user unchanged.
    const std::string& userMessage() const noexcept { return userMessage_; }
    // What the native side or the runtime reported; for the log only.
    const std::optional<std::string>& technicalMessage() const noexcept {
        return technicalMessage_;
    }

    // "VpnChannelException(VpnChannelErrorCode.timeout, <userMessage>)".
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    VpnChannelErrorCode code_;
    std::string userMessage_;
    std::optional<std::string> technicalMessage_;
    std::string description_;
};

}  // namespace vorn
