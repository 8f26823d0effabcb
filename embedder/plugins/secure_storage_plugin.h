// The secure key store plug-in, over libsecret. A missing or locked Secret Service is an error
// reply: there is no fallback to a plain file.
#pragma once

#include "embedder/vorn_plugin_registry.h"

G_BEGIN_DECLS

void vorn_secure_storage_plugin_register_with_registrar(VornPluginRegistrar* registrar);

G_END_DECLS
