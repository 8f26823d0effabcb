// The engine channel "v2ray": the only way the app logic reaches the VPN engine. Every call is
// answered synchronously, from inside the handler, once the engine operation has returned.
#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "embedder/app_entry_point.h"
#include "embedder/encodable_value.h"
#include "embedder/method_channel.h"
#include "host/v2ray_engine_linux.h"

// The process's one engine, made by the first channel registration. Destroyed during static
// destruction at exit, which stops xray and restores the routes.
extern std::unique_ptr<V2RayEngineLinux> g_v2ray_engine;

extern "C" void register_v2ray_channel_linux(VornMessenger* messenger);

void method_call_cb(embedder::MethodChannel* channel, embedder::MethodCall* method_call,
                    gpointer user_data);

// The text under `key` when `args` is a map holding a text there; otherwise `default_value`.
std::string get_string_arg(const embedder::EncodableValue& args, const char* key,
                           const char* default_value);

struct StartArguments {
    std::string config;
    std::string apps_filter_mode;
    std::vector<std::string> selected_apps;
};

// "config_data", else "config", else empty; "apps_filter_mode" or "allow"; the texts of the
// "selected_apps" list in order, other elements skipped.
StartArguments ReadStartArguments(const embedder::EncodableValue& args);
