// Connect at login over the real session controller, sign-in state and start-up sequence, on a
// ManualClock against a scripted engine and a service that answers only the sign-in: it waits
// for the start-up, a signed-in user and a default route, connects once through the connection
// flow (the access question first), and never over a session that is already there.
#include "app/providers/connect_at_login.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/startup_sequence.h"
#include "app/services/device_identity_service.h"
#include "tests/support/vpn_fixture.h"

namespace vpn_test {
namespace {

using vorn::AuthProvider;
using vorn::ConnectAtLogin;
using vorn::StartupDependencies;
using vorn::StartupSequence;

class ConnectAtLoginTest : public VpnProviderTest {
  protected:
    ConnectAtLoginTest() {
        // No session runs when the program starts.
        engine.script("isRunning", {success(false)});
        // The sign-in forgets the device's credentials; the connect's registration brings them.
        registration = Registration::storesClientId;
        auto identity = std::make_shared<vorn::DeviceIdentityService>(preferences);
        auth = std::make_shared<AuthProvider>(
            std::make_shared<vorn::AuthService>(secureStore, networkService, http), identity,
            preferences, networkService);
        usage = std::make_shared<vorn::DeviceUsageProvider>(api, identity, networkService);
        Ended<void> selected;
        start(provider->updateServer(std::nullopt, server(1, "198.51.100.7"), false), &selected);
        StartupDependencies steps;
        steps.loadTheme = [] { return nothing(); };
        steps.registerDevice = [] { return nothing(); };
        steps.initNotifications = [] { return nothing(); };
        startup = std::make_shared<StartupSequence>(*auth, *provider, usage, std::move(steps));
        connectAtLogin = std::make_unique<ConnectAtLogin>(*auth, *provider, *startup,
                                                          [this] { return defaultRoute; });
    }

    ~ConnectAtLoginTest() override {
        connectAtLogin.reset();
        startup.reset();
    }

    static vorn::core::Task<void> nothing() { co_return; }

    void signIn() {
        http->answer("POST /api/login", 200,
                     R"({"accessToken": "acc-SECRET-1", "refreshToken": "ref-SECRET-1",)"
                     R"( "expiresInMinutes": 30, "user": {"id": 7, "email": "ann@example.org"}})");
        Ended<std::optional<std::string>> signedIn;
        start(auth->signin("ann@example.org", "password-1", true), &signedIn);
        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(auth->isAuthenticated());
    }

    void runFor(std::chrono::seconds time) {
        for (auto passed = std::chrono::seconds(0); passed < time; ++passed) {
            clock.advance(std::chrono::seconds(1));
        }
    }

    void startUp() {
        startup->start();
        runFor(std::chrono::seconds(5));
        ASSERT_TRUE(startup->finished());
    }

    bool defaultRoute = false;
    std::shared_ptr<AuthProvider> auth;
    std::shared_ptr<vorn::DeviceUsageProvider> usage;
    std::shared_ptr<StartupSequence> startup;
    std::unique_ptr<ConnectAtLogin> connectAtLogin;
};

TEST_F(ConnectAtLoginTest, WaitsForTheStartUpASignedInUserAndADefaultRouteThenConnectsOnce) {
    connectAtLogin->arm();
    startUp();
    runFor(std::chrono::seconds(10));
    EXPECT_EQ(engine.callsOf("start"), 0u) << "connected with nobody signed in";

    signIn();
    runFor(std::chrono::seconds(10));
    EXPECT_EQ(engine.callsOf("start"), 0u) << "connected without a default route";
    EXPECT_FALSE(connectAtLogin->done());

    defaultRoute = true;
    runFor(ConnectAtLogin::kRouteCheckPeriod + std::chrono::seconds(1));
    EXPECT_TRUE(connectAtLogin->done());
    EXPECT_EQ(askedFor, std::vector<std::int64_t>{1}) << "not through the connection flow";
    EXPECT_EQ(engine.callsOf("start"), 1u);

    // Once per run: the engine never reports the session running here, so the start fails, and
    // nothing tries again by itself.
    runFor(std::chrono::seconds(60));
    EXPECT_NE(provider->state(), VpnViewState::connected);
    EXPECT_EQ(engine.callsOf("start"), 1u);
}

TEST_F(ConnectAtLoginTest, ASessionThatIsAlreadyThereIsLeftAlone) {
    defaultRoute = true;
    signIn();
    engine.script("isRunning", {success(true)});
    connect();
    connectAtLogin->arm();
    startUp();
    runFor(std::chrono::seconds(10));
    EXPECT_TRUE(connectAtLogin->done());
    EXPECT_EQ(engine.callsOf("start"), 1u);
    EXPECT_TRUE(askedFor.empty());
}

TEST_F(ConnectAtLoginTest, UnarmedItNeverConnects) {
    defaultRoute = true;
    signIn();
    startUp();
    runFor(std::chrono::seconds(10));
    EXPECT_FALSE(connectAtLogin->done());
    EXPECT_EQ(engine.callsOf("start"), 0u);
}

}  // namespace
}  // namespace vpn_test
