// Starts a tunnel through the real "v2ray" channel of the host and then ends the process the way
// the host program ends when its window closes: main returns and the process-wide engine is
// destroyed. engine_lab.sh checks that this stopped xray and restored the routes.
// Usage: engine_exit_probe SERVER_HOST
#include <glib.h>

#include <iostream>
#include <memory>
#include <string>
#include <variant>

#include "embedder/messenger.h"
#include "embedder/method_channel.h"
#include "host/v2ray_channel_linux.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: engine_exit_probe SERVER_HOST\n";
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
    bool answered = false;
    bool started = false;
    app.InvokeMethod("start", embedder::EncodableMap{{"config_data", config}},
                     [&](embedder::MethodResponse response) {
                         answered = true;
                         const auto* success = std::get_if<embedder::MethodSuccess>(&response);
                         started = success != nullptr &&
                                   success->result == embedder::EncodableValue(true);
                     });
    while (!answered) {
        g_main_context_iteration(nullptr, TRUE);
    }
    std::cout << (started ? "started" : "start failed") << std::endl;
    return started ? 0 : 1;
}
