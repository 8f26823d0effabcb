#pragma once

// Shared by the VpnProvider tests: the controller on a ManualClock, with a scripted engine behind
// the real messenger and codec, a preferences file of its own, a fake /sys/class/net tree and
// route-state file, and fakes for the parts that reach the machine or the service (connectivity,
// name lookup, TCP connect, the `ip` tool, HTTP, the secure store, the access question of the
// connection flow). Everything the controller
// prints or logs is kept, and the fixture fails a test in which a VPN client id shows up there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/clock.h"
#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/core/task_scope.h"
#include "app/core/testing/manual_clock.h"
#include "app/core/waits.h"
#include "app/model/json.h"
#include "app/platform/http_client.h"
#include "app/platform/preferences_store.h"
#include "app/platform/process_runner.h"
#include "app/platform/secure_store.h"
#include "app/platform/tcp_connector.h"
#include "app/providers/vpn_provider.h"
#include "app/services/api_client.h"
#include "app/services/api_service.h"
#include "app/services/auth_service.h"
#include "app/utils/console_print.h"
#include "app/utils/security_key.h"
#include "app/utils/testing/log_capture.h"
#include "tests/support/ended.h"
#include "tests/support/fake_network.h"
#include "tests/support/scripted_channel.h"
#include "tests/support/temp_folder.h"

namespace vpn_test {

using namespace std::chrono_literals;
using channel_test::Ended;
using channel_test::error;
using channel_test::Hold;
using channel_test::ScriptedChannel;
using channel_test::success;
using vorn::VpnProvider;
using vorn::VpnServer;
using vorn::VpnViewState;

// Carries "SECRET", which no print or log line may show; not shaped like a UUID, so the log's
// own masking cannot hide a leak.
inline constexpr char kClientId[] = "client-SECRET-7";

// A connect test: a fixed time per host, a refusal, or an attempt that never completes.
class FakeTcpConnector final : public vorn::platform::TcpConnector {
  public:
    struct Attempt {
        std::string host;
        std::uint16_t port;
        std::chrono::steady_clock::time_point startedAt;
        std::chrono::milliseconds limit;
    };

    // Hosts without an entry refuse.
    std::map<std::string, std::optional<std::chrono::milliseconds>> answers;
    std::vector<Attempt> attempts;

    vorn::core::Task<std::chrono::milliseconds> connectTime(
        std::string host, std::uint16_t port, std::chrono::milliseconds limit) override {
        attempts.push_back({host, port, vorn::core::currentClock().now(), limit});
        auto found = answers.find(host);
        if (found == answers.end()) {
            throw std::runtime_error("Connection refused");
        }
        if (!found->second) {
            co_await vorn::core::sleep(std::chrono::hours(1));
            throw std::runtime_error("Connection timed out");
        }
        co_await vorn::core::sleep(*found->second);
        co_return *found->second;
    }
};

// The `ip` tool: answers with the standard output the test set, or fails to start.
class FakeProcessRunner final : public vorn::platform::ProcessRunner {
  public:
    std::string standardOutput;
    bool fails = false;
    std::vector<std::vector<std::string>> runs;
    std::vector<std::chrono::milliseconds> limits;

    vorn::core::Task<vorn::platform::ProcessResult> run(std::vector<std::string> arguments,
                                                        std::chrono::milliseconds limit) override {
        runs.push_back(arguments);
        limits.push_back(limit);
        if (fails) {
            throw std::runtime_error("Failed to execute child process \"ip\" (No such file)");
        }
        co_return vorn::platform::ProcessResult{0, standardOutput, ""};
    }
};

// The service: answers by method and path, or fails to connect when nothing is set.
class FakeHttpClient final : public vorn::platform::HttpClient {
  public:
    std::map<std::string, vorn::platform::HttpResponse> answers;
    std::vector<std::string> requested;

    void answer(const std::string& methodAndPath, int status, std::string body) {
        answers[methodAndPath] = vorn::platform::HttpResponse{
            status, {{"Content-Type", "application/json"}}, std::move(body)};
    }

    vorn::core::Task<vorn::platform::HttpResponse> send(vorn::platform::HttpRequest request,
                                                        std::chrono::milliseconds) override {
        const std::string base = vorn::core::appSettings().apiBaseUrl;
        std::string key = request.method + " " + request.uri.substr(base.size());
        requested.push_back(key);
        auto found = answers.find(key);
        if (found == answers.end()) {
            throw vorn::platform::HttpSocketError("Could not connect: Connection refused");
        }
        co_return found->second;
    }
};

class MemorySecureStore final : public vorn::platform::SecureStore {
  public:
    std::map<std::string, std::string> values;

    vorn::core::Task<std::optional<std::string>> read(std::string key) override {
        auto found = values.find(key);
        co_return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    vorn::core::Task<void> write(std::string key, std::string value) override {
        values[key] = std::move(value);
        co_return;
    }
    vorn::core::Task<void> remove(std::string key) override {
        values.erase(key);
        co_return;
    }
};

inline VpnServer server(std::int64_t id, std::string host) {
    VpnServer s;
    s.id = id;
    s.name = "Server " + std::to_string(id);
    s.host = std::move(host);
    s.port = 443;
    s.security = "reality";
    return s;
}

class VpnProviderTest : public ::testing::Test {
  public:
    // What the registration step does when the controller asks for it.
    enum class Registration { nothing, storesClientId, fails };

  protected:
    VpnProviderTest() {
        vorn::setConsolePrinter([this](std::string_view line) { printed.emplace_back(line); });
        vorn::core::setZoneLogger([this](const std::string& line) { zoneLines.push_back(line); });
        std::filesystem::create_directories(sysClassNet());
        setInterface("eth0", "up", "1");
        writeRouteState("ipv4_iface=eth0\n");
        engine.script("start", {success({})});
        engine.script("isRunning", {success(true)});
        engine.script("checkLinuxTunnel", {success(true)});
        engine.script("stop", {success({})});
        engine.script("getXrayLastError", {success("")});
        // The VPN server answers on its port: the reconnect's check through a kept block.
        tcp->answers["198.51.100.7"] = 5ms;
        storeScrambled(VpnProvider::kDeviceClientIdKey, kClientId);
        provider = std::make_unique<VpnProvider>(dependencies());
    }

    ~VpnProviderTest() override {
        tasks.cancelAll();
        provider.reset();
        clock.runReady();
        vorn::setConsolePrinter({});
        vorn::core::setZoneLogger({});
        for (const auto& line : log.unmaskedLines()) {
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << "logged: " << line;
        }
        for (const auto& line : printed) {
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << "printed: " << line;
        }
    }

    vorn::VpnProviderDependencies dependencies() {
        vorn::VpnProviderDependencies d;
        d.engineChannel = engine.appSide();
        d.api = api;
        d.network = networkService;
        d.preferences = &preferences;
        d.connectivity = monitor;
        d.routeChanges = routeChanges;
        d.sleep = sleep;
        d.resolver = std::make_shared<test_support::FakeResolver>(network);
        d.tcp = tcp;
        d.processes = processes;
        d.registerDevice = [this] { return registerDevice(this); };
        d.accessCheck = [this](std::int64_t serverId) { return answerAccess(this, serverId); };
        d.probeHost = "probe.example";
        d.sysClassNet = sysClassNet();
        d.routeStateFile = routeStateFile();
        return d;
    }

    static vorn::core::Task<void> registerDevice(VpnProviderTest* test) {
        ++test->registrations;
        switch (test->registration) {
            case Registration::nothing:
                break;
            case Registration::storesClientId:
                test->storeScrambled(VpnProvider::kDeviceClientIdKey, kClientId);
                break;
            case Registration::fails:
                throw std::runtime_error("registration refused");
        }
        co_return;
    }

    static vorn::core::Task<vorn::Json> answerAccess(VpnProviderTest* test, std::int64_t serverId) {
        test->askedFor.push_back(serverId);
        if (test->accessTakes > std::chrono::milliseconds(0)) {
            co_await vorn::core::sleep(test->accessTakes);
        }
        if (test->accessFails) {
            throw vorn::platform::HttpSocketError("Could not connect: Connection refused");
        }
        co_return test->access;
    }

    // Starts `task` now; its outcome lands in `ended` whenever it finishes.
    template <class T>
    void start(vorn::core::Task<T> task, Ended<T>* ended) {
        tasks.spawn(channel_test::keep(std::move(task), ended));
        clock.runReady();
    }

    // startVpn to its end, with time moved far enough for every wait of a start.
    void connect(VpnServer s = server(1, "198.51.100.7")) {
        Ended<void> ended;
        start(provider->startVpn(std::nullopt, std::move(s)), &ended);
        clock.advance(100ms);
        ASSERT_TRUE(ended.done);
        ASSERT_EQ(provider->state(), VpnViewState::connected);
    }

    // startVpn that is expected to fail; moves time until the start has ended.
    void failedStart(VpnServer s = server(1, "198.51.100.7")) {
        Ended<void> ended;
        start(provider->startVpn(std::nullopt, std::move(s)), &ended);
        for (int second = 0; second < 120 && !ended.done; ++second) {
            clock.advance(1s);
        }
        ASSERT_TRUE(ended.done);
        EXPECT_FALSE(ended.error);
    }

    void storeScrambled(const char* key, const std::string& value) {
        preferences.setString(key, vorn::SecurityKey().encodeWithKey(value));
    }

    std::filesystem::path sysClassNet() const { return folder.path() / "sys" / "class" / "net"; }
    std::filesystem::path routeStateFile() const { return folder.path() / "route_state.txt"; }

    // An interface's state files; nullopt leaves a file out.
    void setInterface(const std::string& name, std::optional<std::string> operstate,
                      std::optional<std::string> carrier) {
        const auto dir = sysClassNet() / name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        if (operstate) {
            std::ofstream(dir / "operstate") << *operstate << "\n";
        }
        if (carrier) {
            std::ofstream(dir / "carrier") << *carrier << (carrier->empty() ? "" : "\n");
        }
    }

    void writeRouteState(const std::string& content) { std::ofstream(routeStateFile()) << content; }

    // The "keep_blocking" of every "stop" sent, in order.
    std::vector<bool> stopsKeepBlocking() const {
        std::vector<bool> kept;
        for (const auto& call : engine.calls()) {
            if (call.method != "stop") {
                continue;
            }
            const auto* map = call.arguments.get_if<embedder::EncodableMap>();
            const embedder::EncodableValue* value =
                map != nullptr ? map->find("keep_blocking") : nullptr;
            const bool* keep = value != nullptr ? value->get_if<bool>() : nullptr;
            EXPECT_NE(keep, nullptr) << "a stop without keep_blocking";
            kept.push_back(keep != nullptr && *keep);
        }
        return kept;
    }

    std::size_t printedCount(const std::string& line) const {
        return static_cast<std::size_t>(std::count(printed.begin(), printed.end(), line));
    }
    bool printedLine(const std::string& line) const { return printedCount(line) > 0; }

    vorn::core::testing::ManualClock clock;
    vorn::core::ScopedClock useClock{clock};
    ScriptedChannel engine{"v2ray"};
    vorn::platform::TempFolder folder;
    vorn::platform::PreferencesStore preferences{folder.path() / "preferences.json"};
    std::shared_ptr<test_support::FakeNetwork> network =
        std::make_shared<test_support::FakeNetwork>();
    std::shared_ptr<const vorn::NetworkService> networkService =
        test_support::fakeNetworkService(network);
    std::shared_ptr<test_support::FakeMonitor> monitor =
        std::make_shared<test_support::FakeMonitor>(network);
    // The test emits `settled` where the network changes.
    std::shared_ptr<vorn::platform::RouteChangeMonitor> routeChanges =
        std::make_shared<vorn::platform::RouteChangeMonitor>();
    // The test emits `goingToSleep` and `resumed` where the machine sleeps.
    std::shared_ptr<vorn::platform::SleepMonitor> sleep =
        std::make_shared<vorn::platform::SleepMonitor>();
    std::shared_ptr<FakeTcpConnector> tcp = std::make_shared<FakeTcpConnector>();
    std::shared_ptr<FakeProcessRunner> processes = std::make_shared<FakeProcessRunner>();
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<MemorySecureStore> secureStore = std::make_shared<MemorySecureStore>();
    std::shared_ptr<const vorn::ApiService> api = std::make_shared<vorn::ApiService>(
        std::make_shared<vorn::ApiClient>(http, networkService),
        std::make_shared<vorn::AuthService>(secureStore, networkService, http), secureStore);
    // The service's answer to the access question, how long it takes, whether it fails instead,
    // and the servers it was asked about.
    vorn::Json access = {{"can_start", true}};
    std::chrono::milliseconds accessTakes{0};
    bool accessFails = false;
    std::vector<std::int64_t> askedFor;
    Registration registration = Registration::nothing;
    int registrations = 0;
    vorn::testing::LogCapture log;
    std::vector<std::string> printed;
    std::vector<std::string> zoneLines;
    std::unique_ptr<VpnProvider> provider;
    // Tasks the test started; ended before the controller goes.
    vorn::core::TaskScope tasks;
};

}  // namespace vpn_test
