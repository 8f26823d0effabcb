#pragma once

// Awaiting a method call on a channel: the reply's value, or the failure as an exception of its
// own kind, so callers can tell an error reply from a missing handler.
#include <optional>
#include <stdexcept>
#include <string>

#include "app/core/task.h"
#include "embedder/encodable_value.h"
#include "embedder/method_channel.h"

namespace vorn::platform {

// The other side answered with an error reply.
class ChannelError : public std::runtime_error {
  public:
    ChannelError(std::string code, std::optional<std::string> message,
                 embedder::EncodableValue details);

    const std::string& code() const noexcept { return code_; }
    const std::optional<std::string>& message() const noexcept { return message_; }
    const embedder::EncodableValue& details() const noexcept { return details_; }

  private:
    std::string code_;
    std::optional<std::string> message_;
    embedder::EncodableValue details_;
};

// No handler on the channel, or the handler does not implement the method.
class ChannelNotImplemented : public std::runtime_error {
  public:
    ChannelNotImplemented(const std::string& channel, const std::string& method);
};

// The success value of calling `method` with `arguments`; throws ChannelError or
// ChannelNotImplemented. The reply arrives from the event loop; a caller that stopped waiting
// (a time limit, a destroyed scope) never sees it.
core::Task<embedder::EncodableValue> invokeMethod(embedder::MethodChannel channel,
                                                  std::string method,
                                                  embedder::EncodableValue arguments = {});

// A value as a log line shows it: null, true, 42, 2.5, text as it is, [a, b], {key: value}.
std::string describeValue(const embedder::EncodableValue& value);

}  // namespace vorn::platform
