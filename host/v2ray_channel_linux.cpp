#include "host/v2ray_channel_linux.h"

#include "embedder/messenger.h"
#include "embedder/standard_codec.h"
#include "host/runtime_files.h"

std::unique_ptr<V2RayEngineLinux> g_v2ray_engine;

namespace {

constexpr char kChannelLogPath[] = "runner_native_linux.log";

void ChannelLog(const std::string& line) {
    runtime_files::AppendLine(kChannelLogPath, line);
}

void ReplyWithOutcome(embedder::MethodCall* method_call, bool ok, const char* error_code) {
    if (ok) {
        method_call->RespondSuccess(embedder::EncodableValue(true));
    } else {
        method_call->RespondError(error_code, g_v2ray_engine->LastError());
    }
}

}  // namespace

std::string get_string_arg(const embedder::EncodableValue& args, const char* key,
                           const char* default_value) {
    return args.text_at(key).value_or(default_value);
}

StartArguments ReadStartArguments(const embedder::EncodableValue& args) {
    StartArguments start;
    start.config = get_string_arg(args, "config_data", get_string_arg(args, "config", "").c_str());
    start.apps_filter_mode = get_string_arg(args, "apps_filter_mode", "allow");
    if (const auto* map = args.get_if<embedder::EncodableMap>()) {
        const embedder::EncodableValue* apps = map->find("selected_apps");
        if (const auto* list =
                apps != nullptr ? apps->get_if<embedder::EncodableList>() : nullptr) {
            for (const auto& item : *list) {
                if (const auto* text = item.get_if<std::string>()) {
                    start.selected_apps.push_back(*text);
                }
            }
        }
    }
    return start;
}

void method_call_cb(embedder::MethodChannel* /*channel*/, embedder::MethodCall* method_call,
                    gpointer /*user_data*/) {
    const std::string& method = method_call->method_name();
    const embedder::EncodableValue& args = method_call->arguments();
    V2RayEngineLinux& engine = *g_v2ray_engine;

    if (method == "start") {
        ChannelLog("[LINUX CHANNEL] start requested");
        StartArguments start = ReadStartArguments(args);
        bool ok = engine.Start(start.config, start.apps_filter_mode, start.selected_apps);
        ChannelLog(std::string("[LINUX CHANNEL] start result = ") + (ok ? "true" : "false"));
        ReplyWithOutcome(method_call, ok, "START_FAILED");
    } else if (method == "stop") {
        ChannelLog("[LINUX CHANNEL] stop requested");
        bool ok = engine.Stop();
        ChannelLog(std::string("[LINUX CHANNEL] stop result = ") + (ok ? "true" : "false"));
        ReplyWithOutcome(method_call, ok, "STOP_FAILED");
    } else if (method == "isRunning" || method == "status") {
        method_call->RespondSuccess(embedder::EncodableValue(engine.IsRunning()));
    } else if (method == "checkLinuxTunnel") {
        method_call->RespondSuccess(embedder::EncodableValue(engine.CheckTunnel()));
    } else if (method == "getXrayLastError") {
        method_call->RespondSuccess(embedder::EncodableValue(engine.ReadRuntimeError()));
    } else if (method == "getLastNativeResponse") {
        method_call->RespondSuccess(embedder::EncodableValue(engine.LastResponse()));
    } else {
        method_call->RespondNotImplemented();
    }
}

void register_v2ray_channel_linux(VornMessenger* messenger) {
    if (!g_v2ray_engine) {
        g_v2ray_engine = std::make_unique<V2RayEngineLinux>();
    }
    auto codec = std::make_shared<embedder::StandardMethodCodec>();
    // The messenger calls back into the channel for the rest of the process, so it is never
    // released.
    auto* channel = new embedder::MethodChannel(*messenger, "v2ray", codec);
    channel->SetMethodCallHandler(method_call_cb, nullptr, nullptr);
    codec.reset();
}
