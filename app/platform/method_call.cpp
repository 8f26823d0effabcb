/*
 * Turns a callback-style channel call into a coroutine result and renders channel values as text.
 * invokeMethod sends the call, suspends until the callback completes the shared reply, then
 * returns the success value or throws. ChannelError builds its what() text through describeValue,
 * which calls itself for nested lists and maps, so the whole details value ends up in the message.
 */
#include "app/platform/method_call.h"

#include <glib.h>

#include <utility>
#include <variant>

#include "app/core/completion.h"

namespace vorn::platform {
namespace {

std::string describeError(const std::string& code, const std::optional<std::string>& message,
                          const embedder::EncodableValue& details) {
    return "ChannelError(" + code + ", " + message.value_or("null") + ", " +
           describeValue(details) + ")";
}

}  // namespace

// The base class comes first in initialisation order, so the message is built from the parameters
// before the members move them away.
ChannelError::ChannelError(std::string code, std::optional<std::string> message,
                           embedder::EncodableValue details)
    : std::runtime_error(describeError(code, message, details)),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

ChannelNotImplemented::ChannelNotImplemented(const std::string& channel, const std::string& method)
    : std::runtime_error("No implementation found for method " + method + " on channel " +
                         channel) {}

core::Task<embedder::EncodableValue> invokeMethod(embedder::MethodChannel channel,
                                                  std::string method,
                                                  embedder::EncodableValue arguments) {
    core::Completion<embedder::MethodResponse> reply;
    // The callback holds its own copy of reply, so it does not refer to this coroutine's frame,
    // which may be gone when the answer arrives.
    channel.InvokeMethod(method, arguments, [reply](embedder::MethodResponse response) {
        reply.complete(std::move(response));
    });
    embedder::MethodResponse response = co_await reply;
    if (auto* success = std::get_if<embedder::MethodSuccess>(&response)) {
        co_return std::move(success->result);
    }
    if (auto* error = std::get_if<embedder::MethodError>(&response)) {
        throw ChannelError(std::move(error->code), std::move(error->message),
                           std::move(error->details));
    }
    // A response that is neither success nor error counts as a call that nobody implements.
    throw ChannelNotImplemented(channel.name(), method);
}

std::string describeValue(const embedder::EncodableValue& value) {
    struct Describe {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool flag) const { return flag ? "true" : "false"; }
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        // g_ascii_dtostr writes a point whatever the locale, so 2.5 never becomes "2,5".
        std::string operator()(double number) const {
            char text[G_ASCII_DTOSTR_BUF_SIZE];
            return g_ascii_dtostr(text, sizeof text, number);
        }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(const embedder::EncodableList& list) const {
            std::string text = "[";
            for (std::size_t i = 0; i < list.size(); ++i) {
                // The separator goes before every item but the first: 1 and 2 give [1, 2], an
                // empty list gives [].
                text += (i > 0 ? ", " : "") + describeValue(list[i]);
            }
            return text + "]";
        }
        std::string operator()(const embedder::EncodableMap& map) const {
            std::string text = "{";
            bool first = true;
            for (const auto& [key, item] : map) {
                text += (first ? "" : ", ") + key + ": " + describeValue(item);
                first = false;
            }
            return text + "}";
        }
    };
    return std::visit(Describe{}, static_cast<const embedder::EncodableVariant&>(value));
}

}  // namespace vorn::platform
