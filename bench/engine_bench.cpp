// Wall time of the engine channel's "start" (call to success reply) and "checkLinuxTunnel" on a
// lab machine, through the real channel and codec, median of repeated runs, beside the fixed
// wait that a start always sleeps (xray's 800 ms settle). Run by engine_bench.sh in the lab.
// Usage: engine_bench SERVER_HOST [RUNS]
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "embedder/messenger.h"
#include "embedder/method_channel.h"
#include "host/v2ray_channel_linux.h"

namespace {

using Clock = std::chrono::steady_clock;

// Calls one method and returns (success, milliseconds from the call to its reply).
std::pair<bool, double> timedCall(embedder::MethodChannel& channel, const std::string& method,
                                  const embedder::EncodableValue& arguments) {
    bool answered = false;
    bool succeeded = false;
    const auto started = Clock::now();
    channel.InvokeMethod(method, arguments, [&](embedder::MethodResponse response) {
        answered = true;
        const auto* success = std::get_if<embedder::MethodSuccess>(&response);
        succeeded = success != nullptr && success->result == embedder::EncodableValue(true);
    });
    while (!answered) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return {succeeded, std::chrono::duration<double, std::milli>(Clock::now() - started).count()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: engine_bench SERVER_HOST [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::stoi(argv[2]) : 9;
    const std::string config =
        R"({"inbounds":[{"tag":"tun-in","settings":{"name":"vorn_vpn0","address":["172.19.0.1/30"]}}],)"
        R"("outbounds":[{"tag":"proxy","settings":{"vnext":[{"address":")" +
        std::string(argv[1]) + R"(","port":443,"users":[{"id":"bench","encryption":"none"}]}]}}]})";
    embedder::Messenger messenger;
    register_v2ray_channel_linux(&messenger);
    embedder::MethodChannel channel(messenger, "v2ray",
                                    std::make_shared<embedder::StandardMethodCodec>());

    std::vector<double> starts;
    std::vector<double> checks;
    for (int run = 0; run < runs; ++run) {
        const auto [started, startMs] =
            timedCall(channel, "start", embedder::EncodableMap{{"config_data", config}});
        const auto [checked, checkMs] = timedCall(channel, "checkLinuxTunnel", {});
        timedCall(channel, "stop", {});
        if (!started || !checked) {
            std::fprintf(stderr, "run %d failed (start %d, check %d)\n", run, started, checked);
            return 1;
        }
        starts.push_back(startMs);
        checks.push_back(checkMs);
    }
    const double settleMs = 800;
    std::printf("%-28s %10s %12s %8s\n", "engine channel", "median ms", "fixed wait", "ratio");
    std::printf("%-28s %10.1f %12.1f %8.2f\n", "start (call to reply)", median(starts), settleMs,
                median(starts) / settleMs);
    std::printf("%-28s %10.1f %12s %8s\n", "checkLinuxTunnel", median(checks), "-", "-");
    std::printf(
        "(%d runs; the fixed wait is xray's settle time, during which the route helper "
        "already sets the routes)\n",
        runs);
    return 0;
}
