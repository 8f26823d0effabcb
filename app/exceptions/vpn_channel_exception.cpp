/*
 * Names the engine channel's error codes and builds each error's what() text at construction from
 * the code and the user's sentence. The technical text is not part of what(), so a log line that
 * needs it must read technicalMessage() as well. One shared instance serves the time-limit case.
 */
#include "app/exceptions/vpn_channel_exception.h"

#include <utility>

#include "app/exceptions/error_texts.h"

namespace vorn {

std::string_view toString(VpnChannelErrorCode code) {
    switch (code) {
        case VpnChannelErrorCode::methodUnavailable:
            return "VpnChannelErrorCode.methodUnavailable";
        case VpnChannelErrorCode::permissionDenied:
            return "VpnChannelErrorCode.permissionDenied";
        case VpnChannelErrorCode::timeout:
            return "VpnChannelErrorCode.timeout";
        case VpnChannelErrorCode::engineStartFailed:
            return "VpnChannelErrorCode.engineStartFailed";
        case VpnChannelErrorCode::nativeFailure:
            return "VpnChannelErrorCode.nativeFailure";
        case VpnChannelErrorCode::invalidNativeResponse:
            return "VpnChannelErrorCode.invalidNativeResponse";
    }
    return "VpnChannelErrorCode.nativeFailure";
}

// description_ is built from the members, not the moved-from parameters, and relies on being
// declared after them.
VpnChannelException::VpnChannelException(VpnChannelErrorCode code, std::string userMessage,
                                         std::optional<std::string> technicalMessage)
    : code_(code),
      userMessage_(std::move(userMessage)),
      technicalMessage_(std::move(technicalMessage)),
      description_("VpnChannelException(" + std::string(toString(code_)) + ", " + userMessage_ +
                   ")") {}

// Built on the first call, thread-safely, and returned again by later calls; throwing the result
// throws a copy.
const VpnChannelException& VpnChannelException::channelTimeout() {
    static const VpnChannelException instance(VpnChannelErrorCode::timeout,
                                              std::string(error_texts::kVpnOperationTimeout),
                                              std::string(error_texts::kNativeChannelTimeout));
    return instance;
}

}  // namespace vorn
