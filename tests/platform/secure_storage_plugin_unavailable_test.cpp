// Tests the secure storage plug-in where the Secret Service cannot serve: a session bus without
// it, or a keyring that stays locked (tests/tools/with-secret-service --none / --locked). Every
// operation must end in an error reply, never in a success that hides the missing store.
#include <gtest/gtest.h>

#include "embedder/messenger.h"
#include "embedder/plugin_channels.h"
#include "embedder/plugins/secure_storage_plugin.h"
#include "tests/support/channel_call.h"

using embedder::EncodableMap;
using embedder::EncodableValue;
namespace plugins = embedder::plugins;

namespace {

TEST(SecureStorageUnavailableTest, EveryOperationIsAnError) {
    embedder::Messenger messenger;
    VornPluginRegistrar* registrar =
        vorn_plugin_registrar_new(plugins::kSecureStoragePluginName, &messenger, nullptr);
    vorn_secure_storage_plugin_register_with_registrar(registrar);
    g_object_unref(registrar);
    embedder::MethodChannel channel(messenger, plugins::kSecureStorageChannel,
                                    std::make_shared<embedder::StandardMethodCodec>());

    const std::pair<const char*, EncodableMap> calls[] = {
        {"write", EncodableMap{{"key", "access_token"}, {"value", "tok"}}},
        {"read", EncodableMap{{"key", "access_token"}}},
        {"delete", EncodableMap{{"key", "access_token"}}},
    };
    for (const auto& [method, args] : calls) {
        embedder::MethodResponse response = test_support::CallAndWait(channel, method, args);
        const auto* error = std::get_if<embedder::MethodError>(&response);
        ASSERT_NE(error, nullptr) << method << " must not succeed without a Secret Service";
        EXPECT_TRUE(error->code == plugins::kSecureStorageError ||
                    error->code == plugins::kSecureStorageLocked)
            << error->code;
        EXPECT_FALSE(error->message.value_or("").empty());
        std::cout << method << ": " << error->code << ": " << error->message.value_or("") << "\n";
    }
}

}  // namespace
