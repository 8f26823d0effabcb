// The VPN session on a lab machine: the time from startVpn to connected (median of repeated
// runs) beside the waits the session prescribes; the CPU time of the process over
// VORN_BENCH_CPU_SECONDS (60) with the main page's periodic work running (the status feed on the
// host's watch, internet watchdog, usage refresh, and the connection clock once connected),
// disconnected and connected
// side by side; and the wall time of the latency test for 10, 100 and 500 servers, a third
// answering, a third refusing and a third never answering (the 2 s bound). Run by
// session_bench.sh inside the client namespace, in a private Secret Service.
// Usage: session_bench [RUNS]
#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/settings.h"
#include "app/core/testing/run_task.h"
#include "app/platform/app_messenger.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/vpn_provider.h"
#include "embedder/messenger.h"
#include "host/v2ray_channel_linux.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/secure_storage_messenger.h"
#include "tests/support/test_service.h"

namespace {

using namespace std::chrono_literals;
using vorn::core::testing::runTask;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// CPU time (user and system, every thread) this process spends while its loop runs for `span`.
double cpuMillisecondsOver(std::chrono::seconds span) {
    const auto used = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    };
    const double before = used();
    vorn::test_service::runLoopFor(span);
    return used() - before;
}

// A loopback port that accepts connections for as long as the benchmark runs.
int listeningPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 1024);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

std::vector<vorn::VpnServer> latencyServers(int count, int openPort) {
    std::vector<vorn::VpnServer> servers;
    for (int i = 0; i < count; ++i) {
        vorn::VpnServer server{};
        server.id = i + 1;
        server.name = "bench " + std::to_string(i);
        if (i % 3 == 0) {
            server.host = "127.0.0.1";
            server.port = openPort;
        } else if (i % 3 == 1) {
            server.host = "127.0.0.1";
            server.port = 9;  // nothing listens: refused at once
        } else {
            // Routed into the lab's network, where nothing answers: only the time limit ends it.
            server.host = "198.51.100." + std::to_string(100 + i % 100);
            server.port = 443;
        }
        servers.push_back(server);
    }
    return servers;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::stoi(argv[1]) : 5;
    const char* serverAddress = std::getenv("LAB_SERVER4");
    if (serverAddress == nullptr) {
        std::fprintf(stderr, "run through session_bench.sh\n");
        return 2;
    }
    vorn::test_service::TestService service;
    vorn::core::Settings settings = vorn::core::defaultSettings();
    settings.apiBaseUrl = service.baseUrl();
    settings.probeHost = "probe.lab.test";
    vorn::core::setAppSettings(settings);

    embedder::Messenger messenger = test_support::messengerWithSecureStorage();
    register_v2ray_channel_linux(&messenger);
    vorn::platform::setAppMessenger(messenger);

    const Json account = {{"id", 7},
                          {"uuid", "aa11bb22-cc33-4d44-8e55-ff6677889900"},
                          {"name", "Bench"},
                          {"email", "bench@lab.test"}};
    service.answer("POST", "/api/login",
                   vorn::test_service::Answer::json(200, {{"accessToken", "bench-access"},
                                                          {"refreshToken", "bench-refresh"},
                                                          {"expiresInMinutes", 60},
                                                          {"user", account}}));
    service.answer("POST", "/api/device/register",
                   vorn::test_service::Answer::json(
                       200, {{"device_id", 5},
                             {"registration_status", "full"},
                             {"success", true},
                             {"provisioning_complete", true},
                             {"xray_client_uuid", "6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b"},
                             {"xray_email", "bench@lab.test"}}));
    vorn::AuthProvider auth;
    runTask(auth.init());
    runTask(auth.signin("bench@lab.test", "bench-password", true));
    vorn::VpnProvider vpn;
    vorn::VpnServer server{};
    server.id = 1;
    server.name = "Lab";
    server.host = serverAddress;
    server.port = 443;

    std::vector<double> connects;
    for (int run = 0; run < runs; ++run) {
        const auto started = Clock::now();
        runTask(vpn.startVpn(auth.user(), server));
        if (vpn.state() != vorn::VpnViewState::connected) {
            std::fprintf(stderr, "run %d did not connect: %s\n", run,
                         vpn.errorMessage().value_or("").c_str());
            return 1;
        }
        connects.push_back(millisecondsSince(started));
        runTask(vpn.stopVpn());
    }
    // The fixed waits on this path: the session's 100 ms pause once the connecting state is
    // drawn, and the engine's 800 ms xray settle. Everything else ends at its event.
    const double fixedWaitsMs = 100.0 + 800.0;
    std::printf("%-34s %10s\n", "session", "median ms");
    std::printf("%-34s %10.1f\n", "startVpn to connected", median(connects));
    std::printf("%-34s %10.1f\n", "  of which fixed waits", fixedWaitsMs);
    std::printf("%-34s %10.1f\n", "  the rest (work, not waiting)",
                median(connects) - fixedWaitsMs);
    std::printf(
        "(%d runs; fixed: the 100 ms pause after the connecting state is drawn and xray's\n"
        " 800 ms settle, during which the route helper already sets the routes; the rest is\n"
        " the helper's block (made while xray starts), the running check and the tunnel check)\n\n",
        runs);

    // The periodic work of a signed-in main page.
    service.answer("POST", "/api/device/usage",
                   vorn::test_service::Answer::json(
                       200, {{"download_bytes", 1048576}, {"upload_bytes", 65536}}));
    auto usage = std::make_shared<vorn::DeviceUsageProvider>();
    vpn.setDeviceUsageProvider(usage);
    vpn.startListeningVpnStatus();
    vpn.startInternetWatchdog(auth.user());
    usage->startAutoRefresh();
    const char* secondsSetting = std::getenv("VORN_BENCH_CPU_SECONDS");
    const std::chrono::seconds span(secondsSetting != nullptr ? std::stoi(secondsSetting) : 60);
    const double disconnected = cpuMillisecondsOver(span);
    runTask(vpn.startVpn(auth.user(), server));
    const double connected = cpuMillisecondsOver(span);
    runTask(vpn.stopVpn());
    usage->stopAutoRefresh();
    vpn.stopInternetWatchdog();
    const double spanMs = static_cast<double>(span.count()) * 1000.0;
    const std::string heading = "CPU over " + std::to_string(span.count()) + " s";
    std::printf("%-34s %14s %10s\n", heading.c_str(), "disconnected", "connected");
    std::printf("%-34s %14.1f %10.1f\n", "CPU time (ms)", disconnected, connected);
    std::printf("%-34s %13.3f%% %9.3f%%\n", "CPU use", 100 * disconnected / spanMs,
                100 * connected / spanMs);
    std::printf(
        "(status feed waiting on the host, watchdog every 3 s, usage refresh every 5 s;\n"
        " the connection clock every 1 s while connected; xray's own CPU not counted)\n\n");

    const int openPort = listeningPort();
    std::printf("%-34s %10s\n", "latency test (all at once)", "wall ms");
    for (const int count : {10, 100, 500}) {
        auto servers = latencyServers(count, openPort);
        const auto started = Clock::now();
        runTask(vpn.testLatency(servers));
        std::printf("%-34s %10.1f\n", (std::to_string(count) + " servers").c_str(),
                    millisecondsSince(started));
    }
    std::printf("(a third answer, a third refuse, a third never answer: the 2 s bound)\n");
    g_v2ray_engine.reset();
    return 0;
}
