// Tests the connection flow that both connection controls call: the checks before a start in
// their order, the typed outcome of every way a connect ends, the user's stop, and the 5-second
// watch that ends a session the service no longer allows. The session controller is the real one
// against a scripted engine on a ManualClock; the access answer is the fixture's.
#include "app/providers/connection_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/model/access_reply.h"
#include "tests/support/vpn_fixture.h"

namespace vpn_test {
namespace {

using embedder::EncodableList;
using embedder::EncodableMap;
using vorn::ConnectionFlow;
using vorn::Json;
using vorn::VpnErrorCode;

channel_test::Reply setupReply(bool ready, bool dnsBlocked = false) {
    return success(EncodableMap{{"xray_ready", ready},
                                {"helper_ready", true},
                                {"in_group", true},
                                {"group_pending_login", false},
                                {"nftables_ready", true},
                                {"dns_mode", "direct"},
                                {"dns_blocked", dnsBlocked},
                                {"fix_commands", EncodableList{}}});
}

class ConnectionFlowTest : public VpnProviderTest {
  protected:
    ConnectionFlow& flow() { return provider->connection(); }

    // connect() to its end, with time moved far enough for every wait of a start.
    ConnectionFlow::Outcome connectFlow(VpnServer target = server(1, "198.51.100.7")) {
        Ended<ConnectionFlow::Outcome> ended;
        start(flow().connect(std::nullopt, std::move(target)), &ended);
        for (int second = 0; second < 120 && !ended.done; ++second) {
            clock.advance(std::chrono::seconds(1));
        }
        EXPECT_TRUE(ended.done);
        EXPECT_FALSE(ended.error);
        return ended.value.value_or(ConnectionFlow::Outcome{});
    }

    bool logged(const std::string& start) const {
        const auto& lines = log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }
};

TEST(AccessReplies, OnlyABooleanTrueAllowsAndOnlyPlanReasonsAskForASubscription) {
    struct Case {
        const char* name;
        Json reply;
        bool canStart;
        std::string message;
    };
    const std::vector<Case> cases{
        {"allowed", {{"can_start", true}}, true, ""},
        {"no can_start", {{"message", "Not now"}}, false, "Not now"},
        {"a text true", {{"can_start", "true"}}, false, ""},
        {"not an object", Json::array(), false, ""},
        {"a number as message", {{"can_start", false}, {"message", 42}}, false, "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vorn::AccessReply reply = vorn::AccessReply::read(c.reply);
        EXPECT_EQ(reply.canStart, c.canStart);
        EXPECT_EQ(reply.message, c.message);
    }
    for (const char* plan : {"subscription_required", "free_limit_reached", "plan_expired",
                             "free_device_limit_reached", "plan_device_limit_reached"}) {
        EXPECT_TRUE(vorn::isPlanReason(plan)) << plan;
    }
    EXPECT_FALSE(vorn::isPlanReason("device_blocked"));
    EXPECT_FALSE(vorn::isPlanReason(""));
}

// Every refusal before the start ends the connect with its own outcome, asks nothing that comes
// after it and starts nothing.
TEST_F(ConnectionFlowTest, EachCheckBeforeTheStartRefusesInItsOrder) {
    engine.script("checkSetup", {setupReply(false)});
    ConnectionFlow::Outcome outcome = connectFlow();
    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::NotSetUp>(outcome));
    EXPECT_FALSE(std::get<ConnectionFlow::NotSetUp>(outcome).setup.ready());
    EXPECT_TRUE(askedFor.empty());

    engine.script("checkSetup", {setupReply(true)});
    network->kinds = {};
    network->lookupFails = true;
    outcome = connectFlow();
    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::Offline>(outcome));
    EXPECT_EQ(std::get<ConnectionFlow::Offline>(outcome).errorCode, VpnErrorCode::noInternet);
    EXPECT_EQ(provider->state(), VpnViewState::reconnectRequired);
    EXPECT_TRUE(askedFor.empty());

    network->kinds = {vorn::platform::ConnectionKind::ethernet};
    network->lookupFails = false;
    access = {{"can_start", false}, {"reason", "plan_expired"}, {"message", "Your plan ended"}};
    outcome = connectFlow();
    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::Refused>(outcome));
    const auto& plan = std::get<ConnectionFlow::Refused>(outcome);
    EXPECT_EQ(plan.message, "Your plan ended");
    EXPECT_TRUE(plan.planRefusal);
    EXPECT_EQ(askedFor, std::vector<std::int64_t>{1});

    access = {{"reason", "device_blocked"}};
    outcome = connectFlow();
    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::Refused>(outcome));
    EXPECT_EQ(std::get<ConnectionFlow::Refused>(outcome).message, "");
    EXPECT_FALSE(std::get<ConnectionFlow::Refused>(outcome).planRefusal);

    EXPECT_EQ(engine.callsOf("start"), 0u);
    EXPECT_FALSE(flow().watching());
}

TEST_F(ConnectionFlowTest, AFailedStartGivesTheServerAndTheEngineError) {
    engine.script("checkLinuxTunnel", {success(false)});
    engine.script("getXrayLastError", {success("dial tcp: connection refused")});
    VpnServer frankfurt = server(3, "198.51.100.3");
    frankfurt.name = "Frankfurt";
    const ConnectionFlow::Outcome outcome = connectFlow(frankfurt);
    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::Failed>(outcome));
    const auto& failed = std::get<ConnectionFlow::Failed>(outcome);
    EXPECT_EQ(failed.server.id, 3);
    EXPECT_EQ(failed.engineError, "The VPN server refused the connection.");
    EXPECT_TRUE(failed.failure.empty());
    EXPECT_TRUE(
        logged("Selected server connection failed. serverId=3, serverName=Frankfurt, "
               "xrayError=The VPN server refused the connection."));
    EXPECT_FALSE(flow().watching());
}

// /etc/resolv.conf locked between the check and the start: the helper refuses the start (19),
// and the user is told the setup piece that is missing, as a check before the start would.
TEST_F(ConnectionFlowTest, AStartRefusedForALockedResolvConfIsToldAsTheSetup) {
    engine.script("checkSetup", {setupReply(true), setupReply(true, true)});
    engine.script("start",
                  {error("START_FAILED",
                         "route helper failed with exit code 19: /etc/resolv.conf cannot be "
                         "changed (it is immutable or append-only)")});
    const ConnectionFlow::Outcome outcome = connectFlow();
    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::NotSetUp>(outcome));
    const vorn::SetupStatus& setup = std::get<ConnectionFlow::NotSetUp>(outcome).setup;
    EXPECT_TRUE(setup.dnsBlocked);
    EXPECT_EQ(setup.dnsMode, "direct");
    EXPECT_FALSE(setup.ready());
    // The main page's banner says the same from then on.
    ASSERT_TRUE(provider->setupStatus().has_value());
    EXPECT_TRUE(provider->setupStatus()->dnsBlocked);
    EXPECT_EQ(engine.callsOf("start"), 1u);
    EXPECT_FALSE(flow().watching());
}

TEST_F(ConnectionFlowTest, AnAccessQuestionThatFailsIsWordedByTheErrorMapperAndStartsNothing) {
    accessFails = true;
    const ConnectionFlow::Outcome outcome = connectFlow();
    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::Failed>(outcome));
    const auto& failed = std::get<ConnectionFlow::Failed>(outcome);
    EXPECT_TRUE(failed.engineError.empty());
    // The user's sentence, never the socket's own text.
    EXPECT_FALSE(failed.failure.empty());
    EXPECT_EQ(failed.failure.find("Connection refused"), std::string::npos);
    EXPECT_TRUE(logged("ConnectionFlow.connect failed: "));
    EXPECT_EQ(engine.callsOf("start"), 0u);
}

TEST_F(ConnectionFlowTest, WhileConnectedTheWatchAsksEveryFiveSecondsAndARefusalEndsTheSession) {
    int usageTicks = 0;
    const vorn::core::Subscription usage = flow().usageDue().subscribe([&] { ++usageTicks; });
    std::vector<ConnectionFlow::Refused> refusals;
    const vorn::core::Subscription refused = flow().sessionRefused().subscribe(
        [&](const ConnectionFlow::Refused& refusal) { refusals.push_back(refusal); });

    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::Connected>(connectFlow()));
    ASSERT_TRUE(flow().watching());
    const std::size_t askedAtStart = askedFor.size();
    clock.advance(ConnectionFlow::kWatchPeriod);
    EXPECT_EQ(askedFor.size(), askedAtStart + 1);
    EXPECT_EQ(usageTicks, 1);
    EXPECT_EQ(provider->state(), VpnViewState::connected);

    access = {{"can_start", false}, {"reason", "plan_expired"}, {"message", "Your plan ended"}};
    clock.advance(ConnectionFlow::kWatchPeriod);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].message, "Your plan ended");
    EXPECT_TRUE(refusals[0].planRefusal);
    // Not the user's stop, yet nothing reconnects: the watchdog went with the session, and the
    // engine was told to let traffic go.
    EXPECT_FALSE(provider->userRequested());
    EXPECT_FALSE(provider->isWatchdogRunning());
    EXPECT_EQ(stopsKeepBlocking(), std::vector<bool>{false});
    EXPECT_FALSE(flow().watching());
    const std::size_t askedAfter = askedFor.size();
    clock.advance(ConnectionFlow::kWatchPeriod * 3);
    EXPECT_EQ(askedFor.size(), askedAfter);
}

TEST_F(ConnectionFlowTest, TheUsersDisconnectEndsTheWatchAndTellsAFailedStop) {
    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::Connected>(connectFlow()));
    Ended<ConnectionFlow::StopFailure> stopped;
    start(flow().disconnect(), &stopped);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(stopped.done);
    ASSERT_TRUE(stopped.value);
    EXPECT_FALSE(*stopped.value);
    EXPECT_EQ(provider->state(), VpnViewState::idle);
    EXPECT_FALSE(flow().watching());
    EXPECT_EQ(stopsKeepBlocking(), std::vector<bool>{false});

    ASSERT_TRUE(std::holds_alternative<ConnectionFlow::Connected>(connectFlow()));
    engine.script("stop", {error("STOP_FAILED", "no")});
    Ended<ConnectionFlow::StopFailure> failed;
    start(flow().disconnect(), &failed);
    for (int second = 0; second < 30 && !failed.done; ++second) {
        clock.advance(std::chrono::seconds(1));
    }
    ASSERT_TRUE(failed.done);
    ASSERT_TRUE(failed.value && *failed.value);
    EXPECT_EQ(**failed.value, provider->errorMessage().value_or(""));
    EXPECT_EQ(provider->state(), VpnViewState::error);
    EXPECT_TRUE(logged("ConnectionFlow.disconnect failed: "));
    // The session is still up, and still watched.
    EXPECT_TRUE(flow().watching());
}

}  // namespace
}  // namespace vpn_test
