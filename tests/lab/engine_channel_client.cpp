// Drives the host's "v2ray" channel from the command line, as the app does: every call goes
// through the real messenger and codec to the host's handler and engine, and its reply is printed
// as one line "METHOD -> REPLY". The program then ends as the host program ends when its window
// closes: main returns, and static destruction stops the engine.
// Usage: engine_channel_client SERVER_HOST STEP...
//   METHOD   send the call ("start" carries a lab configuration for SERVER_HOST) and wait for
//            its reply; "start:block" is a start with the block on (block_traffic, an api_host),
//            "stop:keep_blocking" a stop that keeps it
//   METHOD&  send the call and go on at once
//   wait=MS  let the main loop run for MS milliseconds
//   crash    end at once with the whole process group (xray too), as a crash would: no
//            exit-time stop (run the program in a session of its own)
//   die      end at once, alone, as by `kill -9` of the program: no exit-time stop
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <variant>

#include "embedder/messenger.h"
#include "embedder/method_channel.h"
#include "host/v2ray_channel_linux.h"

namespace {

using embedder::EncodableValue;

// Quoted, with C escapes for line feeds, quotes and every unprintable byte (NUL included).
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char byte : text) {
        if (byte == '\n') {
            quoted += "\\n";
        } else if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(byte);
        } else if (g_ascii_isprint(static_cast<char>(byte))) {
            quoted += static_cast<char>(byte);
        } else {
            g_autofree gchar* octal = g_strdup_printf("\\%03o", byte);
            quoted += octal;
        }
    }
    return quoted + '"';
}

// A long text (a log tail) is shown as its size and its last bytes.
std::string Describe(const embedder::MethodResponse& response) {
    constexpr std::size_t kShown = 60;
    if (const auto* success = std::get_if<embedder::MethodSuccess>(&response)) {
        if (const auto* flag = success->result.get_if<bool>()) {
            return *flag ? "true" : "false";
        }
        if (const auto* text = success->result.get_if<std::string>()) {
            if (text->size() <= kShown) {
                return Quoted(*text);
            }
            return std::to_string(text->size()) + " bytes ending " +
                   Quoted(text->substr(text->size() - kShown));
        }
        return "another value";
    }
    if (const auto* error = std::get_if<embedder::MethodError>(&response)) {
        return "error " + error->code + ": " + error->message.value_or("");
    }
    return "not implemented";
}

void RunLoopFor(guint milliseconds) {
    bool over = false;
    g_timeout_add(
        milliseconds,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    while (!over) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: engine_channel_client SERVER_HOST STEP...\n";
        return 2;
    }
    const std::string config =
        R"({"inbounds":[{"tag":"tun-in","settings":{"name":"vorn_vpn0","address":["172.19.0.1/30"]}}],)"
        R"("outbounds":[{"tag":"proxy","settings":{"vnext":[{"address":")" +
        std::string(argv[1]) + R"(","port":443,"users":[{"id":"probe","encryption":"none"}]}]}}]})";

    embedder::Messenger messenger;
    register_v2ray_channel_linux(&messenger);
    embedder::MethodChannel app(messenger, "v2ray",
                                std::make_shared<embedder::StandardMethodCodec>());
    for (int index = 2; index < argc; ++index) {
        std::string step = argv[index];
        if (step.rfind("wait=", 0) == 0) {
            RunLoopFor(static_cast<guint>(std::stoul(step.substr(5))));
            continue;
        }
        if (step == "crash") {
            kill(0, SIGKILL);
        }
        if (step == "die") {
            kill(getpid(), SIGKILL);
        }
        const bool wait = step.back() != '&';
        const std::string call = wait ? step : step.substr(0, step.size() - 1);
        const std::string method = call.substr(0, call.find(':'));
        EncodableValue arguments;
        if (method == "start") {
            embedder::EncodableMap start{{"config_data", config}};
            if (call == "start:block") {
                start.set("block_traffic", true);
                start.set("api_host", "198.51.100.80");
            }
            arguments = EncodableValue(std::move(start));
        } else if (call == "stop:keep_blocking") {
            arguments = EncodableValue(embedder::EncodableMap{{"keep_blocking", true}});
        }
        auto answered = std::make_shared<bool>(false);
        app.InvokeMethod(method, arguments, [call, answered](embedder::MethodResponse reply) {
            *answered = true;
            std::cout << call << " -> " << Describe(reply) << std::endl;
        });
        while (wait && !*answered) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
    return 0;
}
