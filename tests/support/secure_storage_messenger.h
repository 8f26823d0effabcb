// A messenger of the test's own with the secure-storage plug-in registered on it, as the host
// registers it for the app: the app's secure store then reaches the Secret Service in force.
#pragma once

#include <glib-object.h>

#include "embedder/messenger.h"
#include "embedder/plugin_channels.h"
#include "embedder/plugins/secure_storage_plugin.h"
#include "embedder/vorn_plugin_registry.h"

namespace test_support {

inline embedder::Messenger messengerWithSecureStorage() {
    embedder::Messenger messenger;
    VornPluginRegistrar* registrar =
        vorn_plugin_registrar_new(embedder::plugins::kSecureStoragePluginName, &messenger, nullptr);
    vorn_secure_storage_plugin_register_with_registrar(registrar);
    g_object_unref(registrar);
    return messenger;
}

}  // namespace test_support
