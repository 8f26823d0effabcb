// Test support: calls a method over a channel and turns the main context until its reply arrives,
// so tests see replies exactly as an awaiting caller would.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

#include "embedder/method_channel.h"

namespace test_support {

inline embedder::MethodResponse CallAndWait(
    embedder::MethodChannel& channel, const std::string& method,
    const embedder::EncodableValue& arguments = embedder::EncodableValue()) {
    std::optional<embedder::MethodResponse> response;
    channel.InvokeMethod(method, arguments,
                         [&response](embedder::MethodResponse reply) { response = reply; });
    GMainContext* context = g_main_context_get_thread_default();
    while (!response) {
        g_main_context_iteration(context, TRUE);
    }
    return *response;
}

// The success value of a reply; a test failure when the reply was not a success.
inline embedder::EncodableValue SuccessValue(const embedder::MethodResponse& response) {
    if (const auto* success = std::get_if<embedder::MethodSuccess>(&response)) {
        return success->result;
    }
    ADD_FAILURE() << "expected a success reply, got variant #" << response.index();
    return {};
}

}  // namespace test_support
