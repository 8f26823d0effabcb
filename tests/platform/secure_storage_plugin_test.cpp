// Tests the secure storage plug-in through its channel against a real gnome-keyring in a private
// D-Bus session (run by tests/tools/with-secret-service), and checks with libsecret directly
// that values really live in the Secret Service.
#include "embedder/plugins/secure_storage_plugin.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "embedder/messenger.h"
#include "embedder/plugin_channels.h"
#include "tests/support/channel_call.h"

using embedder::EncodableMap;
using embedder::EncodableValue;
using embedder::MethodResponse;
namespace plugins = embedder::plugins;

namespace {

// Each test gets its own messenger with the plug-in registered on it, and reaches the plug-in only
// by encoded method calls on the channel. Read, Write and Delete also expect a success reply, so
// tests that look for an error use Call directly. The keyring is shared and outlives each fixture,
// so entries left by one test are visible to the next. The locking test leaves the default keyring
// locked, so a test that needs an open store must run before it.
class SecureStorageTest : public ::testing::Test {
  protected:
    SecureStorageTest() {
        VornPluginRegistrar* registrar =
            vorn_plugin_registrar_new(plugins::kSecureStoragePluginName, &messenger, nullptr);
        vorn_secure_storage_plugin_register_with_registrar(registrar);
        // Registration is done, so the test gives up its own reference; later calls must still be
        // answered without it.
        g_object_unref(registrar);
    }

    MethodResponse Call(const std::string& method, const EncodableValue& args) {
        return test_support::CallAndWait(channel, method, args);
    }
    // A missing key reads as a null value, which differs from the empty string of a key stored
    // with no text.
    EncodableValue Read(const std::string& key) {
        return test_support::SuccessValue(Call("read", EncodableMap{{"key", key}}));
    }
    void Write(const std::string& key, const std::string& value) {
        EXPECT_EQ(
            test_support::SuccessValue(Call("write", EncodableMap{{"key", key}, {"value", value}})),
            EncodableValue());
    }
    void Delete(const std::string& key) {
        EXPECT_EQ(test_support::SuccessValue(Call("delete", EncodableMap{{"key", key}})),
                  EncodableValue());
    }

    // Declared before the channel, which is built on it; both exist by the time the constructor
    // body registers the plug-in.
    embedder::Messenger messenger;
    embedder::MethodChannel channel{messenger, plugins::kSecureStorageChannel,
                                    std::make_shared<embedder::StandardMethodCodec>()};
};

// What the Secret Service itself holds under the key, found without our schema.
std::optional<std::string> LookUpDirectly(const std::string& key) {
    // The table has no free functions and only borrows its key and value texts, which stay alive
    // during the lookup.
    g_autoptr(GHashTable) attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(key.c_str()));
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* value = secret_password_lookupv_sync(nullptr, attributes, nullptr, &error);
    // The streamed message is evaluated only when the check fails, so a null error is not
    // dereferenced on success.
    EXPECT_EQ(error, nullptr) << error->message;
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

TEST_F(SecureStorageTest, WriteReadOverwriteDelete) {
    EXPECT_EQ(Read("access_token"), EncodableValue()) << "nothing stored yet";

    Write("access_token", "tok-1");
    Write("user", R"({"email":"ä@example.org"})");
    EXPECT_EQ(Read("access_token"), EncodableValue("tok-1"));
    EXPECT_EQ(Read("user"), EncodableValue(R"({"email":"ä@example.org"})"));
    EXPECT_EQ(LookUpDirectly("access_token"), "tok-1");

    Write("access_token", "tok-2");
    EXPECT_EQ(Read("access_token"), EncodableValue("tok-2"));

    Write("empty", "");
    EXPECT_EQ(Read("empty"), EncodableValue(""));

    Delete("access_token");
    EXPECT_EQ(Read("access_token"), EncodableValue());
    EXPECT_EQ(LookUpDirectly("access_token"), std::nullopt);
    EXPECT_EQ(Read("user"), EncodableValue(R"({"email":"ä@example.org"})"));
    // Deleting a key that is already gone must succeed as well.
    Delete("access_token");
}

TEST_F(SecureStorageTest, MalformedCallsAreRefused) {
    // In turn: no arguments, a key of the wrong type, a missing value, a value of the wrong type,
    // and a bare string where a map is expected.
    const std::pair<std::string, EncodableValue> cases[] = {
        {"read", EncodableValue()},
        {"read", EncodableMap{{"key", 1}}},
        {"write", EncodableMap{{"key", "k"}}},
        {"write", EncodableMap{{"key", "k"}, {"value", 5}}},
        {"delete", EncodableValue("k")},
    };
    for (const auto& [method, args] : cases) {
        MethodResponse response = Call(method, args);
        ASSERT_TRUE(std::holds_alternative<embedder::MethodError>(response)) << method;
        EXPECT_EQ(std::get<embedder::MethodError>(response).code, plugins::kInvalidArguments);
    }
    // Two of the refused writes named a valid key "k"; neither may have left an entry behind.
    EXPECT_EQ(LookUpDirectly("k"), std::nullopt);
    EXPECT_TRUE(
        std::holds_alternative<embedder::MethodNotImplemented>(Call("readAll", EncodableValue())));
}

// Locking needs no prompt; unlocking does, and with no display for the prompter the keyring
// stays locked. That must be an error, not an empty store.
TEST_F(SecureStorageTest, LockedKeyringIsAnErrorNotAnEmptyStore) {
    Write("refresh_token", "r-1");
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service =
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    g_autoptr(SecretCollection) keyring = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(keyring, nullptr);
    // The list only borrows the keyring, so freeing it drops the list cells and leaves the object
    // to its autoptr.
    GList* objects = g_list_append(nullptr, keyring);
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    ASSERT_EQ(error, nullptr) << error->message;

    // The first element names the pair type and the others convert to it. A null success for the
    // read would look like a token that was never stored.
    for (const auto& [method, args] : {
             std::pair<const char*, EncodableMap>{"read", {{"key", "refresh_token"}}},
             {"delete", {{"key", "refresh_token"}}},
             {"write", {{"key", "refresh_token"}, {"value", "r-2"}}},
         }) {
        MethodResponse response = Call(method, args);
        ASSERT_TRUE(std::holds_alternative<embedder::MethodError>(response)) << method;
        EXPECT_EQ(std::get<embedder::MethodError>(response).code, plugins::kSecureStorageLocked)
            << method;
    }
}

}  // namespace
