// The engine channel "v2ray": the only way the app logic reaches the VPN engine. Calls that make
// the engine work ("start", "stop", "repin", "repair", "checkLinuxTunnel") run one at a time, in
// the order they came, on the engine worker thread, and are answered from the main loop when they
// end, so the window stays live meanwhile. The quick queries are answered at once, from the
// engine's state as the last finished operation left it: a query that comes while an operation runs
// gets the answer it would have had just before that operation began.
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
// destruction at exit, after the operation still running on the worker has ended, which stops
// xray and restores the routes. Replaced (by tests) only while no call is being served, and
// followed by a registration.
extern std::unique_ptr<V2RayEngineLinux> g_v2ray_engine;

extern "C" void register_v2ray_channel_linux(VornMessenger* messenger);

void method_call_cb(embedder::MethodChannel* channel, embedder::MethodCall* method_call,
                    gpointer user_data);

// The text under `key` when `args` is a map holding a text there; otherwise `default_value`.
std::string get_string_arg(const embedder::EncodableValue& args, const char* key,
                           const char* default_value);

// The value under `key` when `args` is a map holding a boolean there; otherwise `default_value`.
bool get_bool_arg(const embedder::EncodableValue& args, const char* key, bool default_value);

struct StartArguments {
    std::string config;
    std::string apps_filter_mode;
    std::vector<std::string> selected_apps;
    StartSettings settings;
};

// "config_data", else "config", else empty; "apps_filter_mode" or "allow"; the texts of the
// "selected_apps" list in order, other elements skipped; "block_traffic" (false when absent),
// "allow_local_network" (true when absent), "api_host" (none when absent or empty).
StartArguments ReadStartArguments(const embedder::EncodableValue& args);
