// The start-up sequence with the real sign-in, session and traffic state objects: the session
// controller on a ManualClock against a scripted engine (tests/support/vpn_fixture.h), the
// service a fake HTTP client, the secure store in memory. The theme, the device registration and
// the notification service are the test's own steps, so that each can fail on demand.
#include "app/providers/startup_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/waits.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/services/device_bootstrap_service.h"
#include "app/services/device_identity_service.h"
#include "tests/support/vpn_fixture.h"

namespace vorn {
namespace {

using Registration = vpn_test::VpnProviderTest::Registration;

// A secure store that fails every call while it is broken, as a locked keyring does, and
// answers only after a while when it is slow.
class BreakableStore final : public platform::SecureStore {
  public:
    bool broken = false;
    bool slow = false;
    vpn_test::MemorySecureStore values;

    core::Task<std::optional<std::string>> read(std::string key) override {
        co_await answerLikeAKeyring();
        std::optional<std::string> value = co_await values.read(std::move(key));
        co_return value;
    }
    core::Task<void> write(std::string key, std::string value) override {
        co_await answerLikeAKeyring();
        co_await values.write(std::move(key), std::move(value));
    }
    core::Task<void> remove(std::string key) override {
        co_await answerLikeAKeyring();
        co_await values.remove(std::move(key));
    }

  private:
    core::Task<void> answerLikeAKeyring() const {
        if (slow) {
            co_await core::sleep(std::chrono::milliseconds(100));
        }
        if (broken) {
            throw std::runtime_error("the keyring is locked");
        }
    }
};

// The order when the store answers before the engine, as both do here.
const std::vector<std::string> kSteps{"loadTheme",
                                      "initAuth",
                                      "repairAbandonedSession",
                                      "restoreState",
                                      "startListeningVpnStatus",
                                      "loadServer",
                                      "checkSetup",
                                      "getVpnRunning",
                                      "refreshAccount",
                                      "DeviceBootstrapService",
                                      "startInternetWatchdog",
                                      "startAutoRefresh",
                                      "LocalNotificationService"};

class StartupSequenceTest : public vpn_test::VpnProviderTest {
  protected:
    StartupSequenceTest() {
        engine.script("repair", {vpn_test::success(true)});
        engine.script("isRunning", {vpn_test::success(false)});
        http->answer("GET /api/vpn/servers", 200,
                     R"([{"id": 1, "name": "Frankfurt", "host": "198.51.100.7", "port": 443}])");
        StartupDependencies steps;
        steps.loadTheme = [this] { return countedStep(&themeLoads, themeFails); };
        steps.registerDevice = [this] { return registerDevice(this); };
        steps.initNotifications = [this] {
            return countedStep(&notificationInits, notificationsFail);
        };
        sequence = std::make_unique<StartupSequence>(*auth, *provider, usage, std::move(steps));
    }

    ~StartupSequenceTest() override {
        sequence.reset();
        usage.reset();
        auth.reset();
    }

    static core::Task<void> countedStep(int* count, bool fails) {
        ++*count;
        if (fails) {
            throw std::runtime_error("step refused");
        }
        co_return;
    }

    void runUntil(const std::function<bool()>& done) {
        for (int round = 0; round < 600 && !done(); ++round) {
            clock.advance(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(done());
    }

    void runToEnd() {
        sequence->start();
        runUntil([this] { return sequence->finished(); });
    }

    std::size_t requestsTo(const std::string& methodAndPath) const {
        return static_cast<std::size_t>(
            std::count(http->requested.begin(), http->requested.end(), methodAndPath));
    }

    int themeLoads = 0;
    bool themeFails = false;
    int notificationInits = 0;
    bool notificationsFail = false;
    std::shared_ptr<BreakableStore> store = std::make_shared<BreakableStore>();
    std::shared_ptr<DeviceIdentityService> identity =
        std::make_shared<DeviceIdentityService>(preferences);
    std::unique_ptr<AuthProvider> auth =
        std::make_unique<AuthProvider>(std::make_shared<AuthService>(store, networkService, http),
                                       identity, preferences, networkService);
    std::shared_ptr<DeviceUsageProvider> usage =
        std::make_shared<DeviceUsageProvider>(api, identity, networkService);
    std::unique_ptr<StartupSequence> sequence;
};

TEST_F(StartupSequenceTest, RunsEachStepOnceInOrderAndRepairsTheEngineBeforeAnyQuery) {
    runToEnd();
    EXPECT_EQ(sequence->stepsEnded(), kSteps);
    EXPECT_TRUE(sequence->sessionRead());
    EXPECT_FALSE(sequence->signInFailed());

    ASSERT_FALSE(engine.calls().empty());
    EXPECT_EQ(engine.calls().front().method, "repair");
    EXPECT_EQ(engine.callsOf("repair"), 1u);
    EXPECT_EQ(engine.callsOf("checkSetup"), 1u);
    EXPECT_EQ(themeLoads, 1);
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(notificationInits, 1);
    // No server was stored: the fastest one is chosen.
    ASSERT_TRUE(provider->selectedServer());
    EXPECT_EQ(provider->selectedServer()->name, "Frankfurt");
    EXPECT_TRUE(provider->isListeningVpnStatus());
    EXPECT_TRUE(provider->isWatchdogRunning());
    EXPECT_EQ(provider->deviceUsageProvider(), usage);

    // A second start (a second shell) runs nothing again.
    sequence->start();
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(sequence->stepsEnded().size(), kSteps.size());
    EXPECT_EQ(engine.callsOf("repair"), 1u);
    EXPECT_EQ(themeLoads, 1);
}

// The user's stored choice is restored as it stands, though another server is faster and no
// session was recorded.
TEST_F(StartupSequenceTest, RestoresTheStoredServerOverAFasterOne) {
    http->answer("GET /api/vpn/servers", 200,
                 R"([{"id": 1, "name": "Frankfurt", "host": "198.51.100.7", "port": 443},
                     {"id": 2, "name": "Oslo", "host": "198.51.100.9", "port": 443}])");
    VpnServer oslo;
    oslo.id = 2;
    oslo.name = "Oslo";
    oslo.host = "198.51.100.9";
    oslo.port = 443;
    vpn_test::Ended<void> stored;
    start(api->setServer(oslo), &stored);
    runUntil([&] { return stored.done; });
    ASSERT_FALSE(preferences.containsKey(VpnProvider::kVpnServerIdKey));

    runToEnd();
    ASSERT_TRUE(provider->selectedServer());
    EXPECT_EQ(provider->selectedServer()->name, "Oslo");
    EXPECT_TRUE(tcp->attempts.empty()) << "no latency test for a stored choice";
    vpn_test::Ended<std::optional<VpnServer>> kept;
    start(api->getServer(), &kept);
    runUntil([&] { return kept.done; });
    ASSERT_TRUE(kept.value && *kept.value);
    EXPECT_EQ((*kept.value)->name, "Oslo");
}

// The launch screen waits for the store only; the engine is asked nothing else until the
// repair has ended.
TEST_F(StartupSequenceTest, TheSessionIsReadWhileTheRepairRunsAndTheRestWaitsForIt) {
    engine.script("repair", {channel_test::Hold{}});
    sequence->start();
    runUntil([this] { return sequence->sessionRead(); });
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(sequence->stepsEnded(), (std::vector<std::string>{"loadTheme", "initAuth"}));
    EXPECT_EQ(engine.calls().size(), 1u);
    EXPECT_TRUE(http->requested.empty());

    ASSERT_EQ(engine.held().size(), 1u);
    engine.held().front()->RespondSuccess(embedder::EncodableValue(true));
    runUntil([this] { return sequence->finished(); });
    EXPECT_EQ(sequence->stepsEnded(), kSteps);
    EXPECT_EQ(engine.callsOf("repair"), 1u);
}

TEST_F(StartupSequenceTest, AFailingStepIsLoggedAndEveryLaterStepStillRuns) {
    themeFails = true;
    registration = Registration::fails;
    notificationsFail = true;
    // Neither the service nor the cache has servers: the restore fails.
    http->answers.erase("GET /api/vpn/servers");
    runToEnd();

    EXPECT_EQ(sequence->stepsEnded(), kSteps);
    EXPECT_TRUE(log.contains("BOOTSTRAP loadTheme ERROR: step refused"));
    EXPECT_TRUE(log.contains("BOOTSTRAP restoreState ERROR: "));
    EXPECT_TRUE(log.contains("BOOTSTRAP DeviceBootstrapService ERROR: registration refused"));
    EXPECT_TRUE(log.contains("BOOTSTRAP LocalNotificationService ERROR: step refused"));
    EXPECT_FALSE(log.contains("BOOTSTRAP initAuth ERROR"));
    EXPECT_TRUE(provider->isWatchdogRunning());
    EXPECT_EQ(notificationInits, 1);
}

// The steps after the reading need the secure store: they wait for the user's retry.
TEST_F(StartupSequenceTest, AFailedSessionReadingHoldsTheRestUntilARetryReadsIt) {
    store->broken = true;
    int told = 0;
    core::Subscription changes = sequence->addListener([&] { ++told; });
    sequence->start();
    runUntil([this] { return sequence->signInFailed(); });
    clock.advance(std::chrono::seconds(5));
    EXPECT_FALSE(sequence->sessionRead());
    EXPECT_GT(told, 0);
    EXPECT_TRUE(log.contains("BOOTSTRAP initAuth ERROR: "));
    EXPECT_EQ(sequence->stepsEnded(),
              (std::vector<std::string>{"loadTheme", "initAuth", "repairAbandonedSession"}));
    EXPECT_FALSE(sequence->finished());
    EXPECT_FALSE(provider->isWatchdogRunning());

    store->broken = false;
    store->slow = true;
    vpn_test::Ended<void> first;
    vpn_test::Ended<void> second;
    // Both asked before the clock runs: the second finds the first one reading.
    tasks.spawn(channel_test::keep(sequence->retrySignIn(), &first));
    EXPECT_TRUE(sequence->signingIn());
    tasks.spawn(channel_test::keep(sequence->retrySignIn(), &second));
    runUntil([&] { return first.done && second.done && sequence->finished(); });
    EXPECT_FALSE(first.error);
    EXPECT_TRUE(sequence->sessionRead());
    EXPECT_FALSE(sequence->signInFailed());
    std::vector<std::string> expected = kSteps;
    expected.insert(expected.begin() + 3, "initAuth");
    EXPECT_EQ(sequence->stepsEnded(), expected);
    EXPECT_TRUE(provider->isWatchdogRunning());

    // Once read, the session is not read again.
    vpn_test::Ended<void> third;
    start(sequence->retrySignIn(), &third);
    runUntil([&] { return third.done; });
    EXPECT_EQ(sequence->stepsEnded(), expected);
}

TEST_F(StartupSequenceTest, ARememberedSessionIsRefreshedFromTheServiceOnce) {
    http->answer("POST /api/login", 200,
                 R"({"accessToken": "acc-SECRET-1", "refreshToken": "ref-SECRET-1",
                     "expiresInMinutes": 30, "user": {"id": 7, "name": "Ann"}})");
    http->answer("GET /api/me", 200, R"({"id": 7, "name": "Ann Lee"})");
    vpn_test::Ended<std::optional<std::string>> signedIn;
    start(auth->signin("ann@example.org", "pw-SECRET-2", true), &signedIn);
    runUntil([&] { return signedIn.done; });
    ASSERT_TRUE(signedIn.value && !*signedIn.value);

    runToEnd();
    EXPECT_TRUE(auth->isAuthenticated());
    EXPECT_EQ(requestsTo("GET /api/me"), 1u);
    ASSERT_TRUE(auth->user());
    EXPECT_EQ(auth->user()->name, "Ann Lee");
}

core::Task<void> registerWithTheService(std::shared_ptr<const ApiService> api,
                                        std::shared_ptr<const DeviceIdentityService> identity,
                                        platform::PreferencesStore* preferences) {
    const DeviceBootstrapService registration(std::move(api), std::move(identity), *preferences);
    co_await registration.registerDeviceIfNeeded();
}

std::string registrationFor(const std::string& clientId) {
    return R"({"device_id": 3, "registration_status": "full", "success": true,
               "provisioning_complete": true, "xray_client_uuid": ")" +
           clientId + R"(", "xray_email": "device-3@example.com"})";
}

std::string loginAs(int id, const std::string& name) {
    return R"({"accessToken": "acc-SECRET-1", "refreshToken": "ref-SECRET-1",
               "expiresInMinutes": 30, "user": {"id": )" +
           std::to_string(id) + R"(, "name": ")" + name + R"("}})";
}

// Signing out and in as another user is a new start for what belongs to the account: the device
// is registered again for the new account, whose client id the next connect uses, and the
// device's traffic is loaded for it.
TEST_F(StartupSequenceTest, ANewSignInRegistersTheDeviceForItsAccountAndLoadsItsTraffic) {
    StartupDependencies steps;
    steps.registerDevice = [this] { return registerWithTheService(api, identity, &preferences); };
    steps.initNotifications = [this] { return countedStep(&notificationInits, false); };
    sequence = std::make_unique<StartupSequence>(*auth, *provider, usage, std::move(steps));
    http->answer("POST /api/device/usage", 200, R"({"download_bytes": 0, "upload_bytes": 0})");
    http->answer("POST /api/login", 200, loginAs(7, "Ann"));
    http->answer("POST /api/device/register", 200, registrationFor("ann-client-SECRET-1"));
    const auto signInAs = [this](const std::string& email) {
        vpn_test::Ended<std::optional<std::string>> signedIn;
        start(auth->signin(email, "pw-SECRET-2", true), &signedIn);
        runUntil([&] { return signedIn.done; });
        ASSERT_TRUE(signedIn.value && !*signedIn.value);
    };
    signInAs("ann@example.org");
    runToEnd();
    ASSERT_EQ(requestsTo("POST /api/device/register"), 1u);
    // What the sign-in loads, without the periodic refresh's loads.
    usage->stopAutoRefresh();
    const std::size_t usageLoads = requestsTo("POST /api/device/usage");

    vpn_test::Ended<void> signedOut;
    start(auth->signout(), &signedOut);
    runUntil([&] { return signedOut.done; });
    http->answer("POST /api/login", 200, loginAs(8, "Bob"));
    http->answer("POST /api/device/register", 200, registrationFor("bob-client-SECRET-3"));
    signInAs("bob@example.org");
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(requestsTo("POST /api/device/register"), 2u);
    EXPECT_EQ(requestsTo("POST /api/device/usage"), usageLoads + 1);

    engine.script("isRunning", {vpn_test::success(true)});
    vpn_test::Ended<void> connected;
    start(provider->startVpn(auth->user(), *provider->selectedServer()), &connected);
    runUntil([&] { return connected.done; });
    ASSERT_EQ(provider->state(), VpnViewState::connected);
    const auto isStart = [](const channel_test::RecordedCall& call) {
        return call.method == "start";
    };
    const auto started = std::find_if(engine.calls().rbegin(), engine.calls().rend(), isStart);
    ASSERT_NE(started, engine.calls().rend());
    const auto& arguments = std::get<embedder::EncodableMap>(started->arguments);
    const embedder::EncodableValue* config = arguments.find("config_data");
    ASSERT_NE(config, nullptr);
    const std::string& configText = std::get<std::string>(*config);
    EXPECT_NE(configText.find("bob-client-SECRET-3"), std::string::npos);
    EXPECT_EQ(configText.find("ann-client-SECRET-1"), std::string::npos);
}

}  // namespace
}  // namespace vorn
