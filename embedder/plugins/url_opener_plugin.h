// The URL opener plug-in: opens https links (and http on loopback) in the default browser.
#pragma once

#include <string>

#include "embedder/vorn_plugin_registry.h"

G_BEGIN_DECLS

void vorn_url_opener_plugin_register_with_registrar(VornPluginRegistrar* registrar);

G_END_DECLS

namespace embedder::plugins {

// https with a host, or http whose host is a loopback address or "localhost".
bool IsOpenableUrl(const std::string& url);

}  // namespace embedder::plugins
