// Tests the app's secure store client through the real secure-storage channel and plug-in. The
// Available cases run in a private D-Bus session with an unlocked gnome-keyring; the Unavailable
// cases run where no Secret Service can start (tests/tools/with-secret-service --none), and in a
// window whose host registered no plug-in at all.
#include "app/platform/secure_store.h"

#include <gtest/gtest.h>

#include "app/core/testing/run_task.h"
#include "embedder/plugin_channels.h"
#include "embedder/plugins/secure_storage_plugin.h"
#include "tests/support/secure_storage_messenger.h"

namespace vorn::platform {
namespace {

using core::testing::runTask;

TEST(SecureStoreAvailable, WritesReadsOverwritesAndRemovesTexts) {
    ChannelSecureStore store(test_support::messengerWithSecureStorage());

    EXPECT_EQ(runTask(store.read("refresh_token")), std::nullopt);
    runTask(store.write("refresh_token", "r-1"));
    runTask(store.write("user", R"({"name":"Zoë"})"));
    runTask(store.write("empty", ""));
    EXPECT_EQ(runTask(store.read("refresh_token")), "r-1");
    EXPECT_EQ(runTask(store.read("user")), R"({"name":"Zoë"})");
    EXPECT_EQ(runTask(store.read("empty")), "") << "an empty text is a value, not an absence";

    runTask(store.write("refresh_token", "r-2"));
    EXPECT_EQ(runTask(store.read("refresh_token")), "r-2");

    runTask(store.remove("refresh_token"));
    runTask(store.remove("refresh_token"));
    EXPECT_EQ(runTask(store.read("refresh_token")), std::nullopt);
    EXPECT_EQ(runTask(store.read("user")), R"({"name":"Zoë"})");
}

TEST(SecureStoreAvailable, TheAppsStoreReachesTheHostOnceTheEntrySetTheMessenger) {
    ChannelSecureStore store;
    EXPECT_THROW(runTask(store.read("user")), SecureStoreError) << "no host messenger yet";
    setAppMessenger(test_support::messengerWithSecureStorage());
    runTask(store.write("user", "{}"));
    EXPECT_EQ(runTask(store.read("user")), "{}");
}

TEST(SecureStoreUnavailable, EveryOperationFailsWithoutASecretService) {
    ChannelSecureStore store(test_support::messengerWithSecureStorage());
    EXPECT_THROW(runTask(store.read("access_token")), SecureStoreError);
    EXPECT_THROW(runTask(store.write("access_token", "a")), SecureStoreError);
    EXPECT_THROW(runTask(store.remove("access_token")), SecureStoreError);
}

TEST(SecureStoreUnavailable, AWindowWithoutThePlugInFailsInsteadOfLookingEmpty) {
    ChannelSecureStore store{embedder::Messenger()};
    EXPECT_THROW(runTask(store.read("access_token")), SecureStoreError);
    EXPECT_THROW(runTask(store.write("access_token", "a")), SecureStoreError);
}

}  // namespace
}  // namespace vorn::platform
