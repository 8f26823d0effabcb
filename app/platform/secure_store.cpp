/*
 * Turns read, write and remove into single method calls on the host's secure-storage channel. Each
 * method packs its arguments into a map and passes it to one helper, which makes a channel for
 * that call and translates the channel's two exception types into SecureStoreError.
 */
#include "app/platform/secure_store.h"

#include <memory>
#include <utility>

#include "app/platform/method_call.h"
#include "embedder/plugin_channels.h"

namespace vorn::platform {
namespace {

namespace plugins = embedder::plugins;

// One call on the channel; every kind of failure becomes SecureStoreError.
core::Task<embedder::EncodableValue> call(embedder::Messenger messenger, const char* method,
                                          embedder::EncodableMap arguments) {
    // The channel is local to this coroutine, so a pending call does not use the store object.
    // `method` is a bare pointer that is read again when a failure is reported, so it must outlive
    // the call; the callers here pass the plug-in's constants.
    embedder::MethodChannel channel(std::move(messenger), plugins::kSecureStorageChannel,
                                    std::make_shared<embedder::StandardMethodCodec>());
    try {
        co_return co_await invokeMethod(std::move(channel), method,
                                        embedder::EncodableValue(std::move(arguments)));
    } catch (const ChannelError& error) {
        throw SecureStoreError(std::string("Secure storage ") + method +
                               " failed: " + error.code() + ": " + error.message().value_or(""));
    } catch (const ChannelNotImplemented&) {
        throw SecureStoreError("Secure storage is not available in this window");
    }
}

}  // namespace

ChannelSecureStore::ChannelSecureStore(embedder::Messenger messenger)
    : messenger_(std::move(messenger)) {}

embedder::Messenger ChannelSecureStore::messenger() const {
    return messenger_ ? *messenger_ : appMessenger();
}

core::Task<std::optional<std::string>> ChannelSecureStore::read(std::string key) {
    embedder::EncodableMap arguments{{"key", std::move(key)}};
    embedder::EncodableValue value =
        co_await call(messenger(), plugins::kSecureStorageRead, std::move(arguments));
    // Null means that nothing is stored. An empty string is a stored value and is returned as
    // text.
    if (value.is_null()) {
        co_return std::nullopt;
    }
    if (const auto* text = value.get_if<std::string>()) {
        co_return *text;
    }
    throw SecureStoreError("Secure storage read gave a value that is not text");
}

core::Task<void> ChannelSecureStore::write(std::string key, std::string value) {
    embedder::EncodableMap arguments{{"key", std::move(key)}, {"value", std::move(value)}};
    // The reply's value is ignored, but it must be awaited: that is where a failure is thrown.
    co_await call(messenger(), plugins::kSecureStorageWrite, std::move(arguments));
}

core::Task<void> ChannelSecureStore::remove(std::string key) {
    embedder::EncodableMap arguments{{"key", std::move(key)}};
    co_await call(messenger(), plugins::kSecureStorageDelete, std::move(arguments));
}

}  // namespace vorn::platform
