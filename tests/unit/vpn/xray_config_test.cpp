// Tests the Xray client configuration byte for byte against the document written out by hand,
// for a table of servers, and the order in which the VPN client id is looked for: each case
// starts a session against the scripted engine and reads the id out of what "start" received.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/vpn_fixture.h"

namespace vpn_test {
namespace {

using embedder::EncodableMap;
using embedder::EncodableValue;

// The text stops just inside the outbounds array and kTail begins with a comma, so the proxy entry
// between them carries no comma of its own. Spacing and key order count, as the comparison is by
// bytes. The port 53 rule stands before the general tun-in rule because rules are matched in
// order; swapped, DNS queries would go to the proxy.
constexpr char kHead[] =
    R"({"log":{"loglevel":"debug"},"dns":{"servers":["1.1.1.1","8.8.8.8","2606:4700:4700::1111",)"
    R"("2001:4860:4860::8888"],"queryStrategy":"UseIP"},"routing":{"domainStrategy":"IPIfNonMatch",)"
    R"("rules":[{"type":"field","inboundTag":["tun-in"],"port":"53","network":"tcp,udp",)"
    R"("outboundTag":"dns-out"},{"type":"field","inboundTag":["tun-in"],"outboundTag":"proxy"}]},)"
    R"("inbounds":[{"tag":"tun-in","protocol":"tun","settings":{"name":"vorn_vpn0","mtu":1500,)"
    R"("autoRoute":false,"strictRoute":false,"stack":"gvisor","address":["172.19.0.1/30",)"
    R"("fdfe:dcba:9876::1/126"],"gateway":["172.19.0.2","fdfe:dcba:9876::2"]}}],"outbounds":[)";
constexpr char kTail[] =
    R"(,{"tag":"direct","protocol":"freedom","settings":{}},{"tag":"dns-out","protocol":"dns"},)"
    R"({"tag":"block","protocol":"blackhole","settings":{}}]})";

struct ConfigCase {
    const char* name;
    VpnServer server;
    // The proxy outbound as it must stand between kHead and kTail.
    std::string proxy;
};

// Type, encryption, flow and security are not set here. The expected document then has network
// "tcp" and encryption "none", leaves flow out altogether and keeps security as an empty string.
VpnServer bare() {
    VpnServer s;
    s.id = 3;
    s.host = "vpn.example.net";
    s.port = 8443;
    return s;
}

// This server fills in the fields that reality settings are built from. The empty sni must still
// appear as "serverName":"", whereas an empty flow is dropped.
VpnServer reality() {
    VpnServer s = bare();
    s.host = "203.0.113.9";
    s.port = 443;
    s.type = "grpc";
    s.security = "reality";
    s.encryption = "none";
    s.flow = "xtls-rprx-vision";
    s.fingerprint = "chrome";
    s.publicKey = "pk-abc";
    s.shortId = "0a1b";
    // sni left empty on purpose
    return s;
}

// The sni and fingerprint are filled in to show that they do not reach the document: with tls,
// streamSettings holds just network and security.
VpnServer tls() {
    VpnServer s = bare();
    s.security = "tls";
    s.type = "ws";
    s.sni = "ignored.example";
    s.fingerprint = "firefox";
    return s;
}

VpnServer oddTexts() {
    VpnServer s = reality();
    s.host = "2001:db8::5";
    s.flow = "";
    s.sni = "a\"b\\c\x01\xc3\xa9";
    return s;
}

TEST(XrayConfig, IsTheExactCompactDocumentForEachKindOfServer) {
    const ConfigCase cases[] = {
        {"empty type, encryption, flow and security", bare(),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"vpn.example.net",)"
         R"("port":8443,"users":[{"id":"client-1","encryption":"none"}]}]},)"
         R"("streamSettings":{"network":"tcp","security":""}})"},
        {"reality with an empty sni", reality(),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.9",)"
         R"("port":443,"users":[{"id":"client-1","encryption":"none","flow":"xtls-rprx-vision"}]}]},)"
         R"("streamSettings":{"network":"grpc","security":"reality","realitySettings":)"
         R"({"serverName":"","fingerprint":"chrome","publicKey":"pk-abc","shortId":"0a1b"}}})"},
        {"tls carries no further security settings", tls(),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"vpn.example.net",)"
         R"("port":8443,"users":[{"id":"client-1","encryption":"none"}]}]},)"
         R"("streamSettings":{"network":"ws","security":"tls"}})"},
        {"texts escaped as JSON needs, other characters unchanged", oddTexts(),
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"2001:db8::5",)"
         R"("port":443,"users":[{"id":"client-1","encryption":"none"}]}]},)"
         R"("streamSettings":{"network":"grpc","security":"reality","realitySettings":)"
         "{\"serverName\":\"a\\\"b\\\\c\\u0001\xc3\xa9\",\"fingerprint\":\"chrome\","
         R"("publicKey":"pk-abc","shortId":"0a1b"}}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VpnProvider::buildLinuxXrayConfig(c.server, "client-1"),
                  std::string(kHead) + c.proxy + kTail)
            << c.name;
    }
}

// The session tests below build their expected text with the same function, so its output may
// depend on nothing but the server and the id.
TEST(XrayConfig, TwoBuildsAreIdentical) {
    EXPECT_EQ(VpnProvider::buildLinuxXrayConfig(reality(), "client-1"),
              VpnProvider::buildLinuxXrayConfig(reality(), "client-1"));
}

// A row sets what each possible source of the id holds, then names the id that must win and how
// many registrations it takes to get there.
struct ClientIdCase {
    const char* name;
    std::optional<std::string> deviceId;  // stored scrambled; "ENC1:!!" is stored as it is
    VpnProviderTest::Registration registration;
    std::optional<std::string> userStoredId;
    std::string accountUuid;
    std::string serverUuid;
    // nullopt: the start must end as "not ready".
    std::optional<std::string> expected;
    int registrations;
};

class ClientIdResolution : public VpnProviderTest,
                           public ::testing::WithParamInterface<ClientIdCase> {};

TEST_P(ClientIdResolution, TakesTheFirstSourceThatGivesAnId) {
    const ClientIdCase& c = GetParam();
    // Any device id already present would win over all other sources, so it is removed before the
    // row's own value is stored.
    preferences.remove(VpnProvider::kDeviceClientIdKey);
    // This value goes in without scrambling so that reading it back gives no id. It must count as
    // missing and lead to a registration, not end the start.
    if (c.deviceId == "ENC1:!!") {
        preferences.setString(VpnProvider::kDeviceClientIdKey, *c.deviceId);
    } else if (c.deviceId) {
        storeScrambled(VpnProvider::kDeviceClientIdKey, *c.deviceId);
    }
    if (c.userStoredId) {
        storeScrambled(VpnProvider::kUserClientIdKey, *c.userStoredId);
    }
    registration = c.registration;
    vorn::User account;
    account.uuid = c.accountUuid;
    VpnServer target = server(4, "198.51.100.4");
    target.uuid = c.serverUuid;

    Ended<void> ended;
    start(provider->startVpn(account, target), &ended);
    clock.advance(1s);
    ASSERT_TRUE(ended.done);

    EXPECT_EQ(registrations, c.registrations);
    // The failure is logged only if a registration was tried and failed. In the first row it is
    // set to fail too, but the stored device id makes it unnecessary, so no line may appear.
    EXPECT_EQ(log.contains("VpnProvider.resolveActiveVpnUuid.deviceBootstrap failed: "),
              c.registrations > 0 && c.registration == Registration::fails);
    // With no id from any source the start ends in an error before the engine is called, so there
    // are no arguments to look at and the test returns here.
    if (!c.expected) {
        EXPECT_EQ(provider->state(), VpnViewState::error);
        EXPECT_EQ(provider->errorMessage(), "The VPN account is not ready. Please try again.");
        EXPECT_EQ(engine.callsOf("start"), 0u);
        return;
    }
    ASSERT_EQ(engine.callsOf("start"), 1u);
    // Index 0 also requires "start" to be the first call the engine received; std::get throws if
    // its arguments are not a map.
    const auto& arguments = std::get<EncodableMap>(engine.calls()[0].arguments);
    ASSERT_TRUE(arguments.contains("config_data"));
    // The id is checked through the whole configuration: one taken from another source would
    // change the users entry and with it the text.
    EXPECT_EQ(*arguments.find("config_data"),
              EncodableValue(VpnProvider::buildLinuxXrayConfig(target, *c.expected)));
}

using R = VpnProviderTest::Registration;

// The order is stored device id, new registration, stored user id, account uuid, server uuid. Each
// row leaves the sources ranked below the expected one filled with different ids, so a wrong order
// shows up as a wrong id. A registration that fails and one that stores nothing both pass on to
// the next source.
INSTANTIATE_TEST_SUITE_P(
    Sources, ClientIdResolution,
    ::testing::Values(ClientIdCase{"stored device id", "dev-SECRET-1", R::fails, "usr-SECRET-2",
                                   "acct-SECRET-3", "srv-SECRET-4", "dev-SECRET-1", 0},
                      ClientIdCase{"registered now", std::nullopt, R::storesClientId,
                                   "usr-SECRET-2", "acct-SECRET-3", "srv-SECRET-4", kClientId, 1},
                      ClientIdCase{"unreadable device id, failed registration, stored user id",
                                   "ENC1:!!", R::fails, "usr-SECRET-2", "acct-SECRET-3",
                                   "srv-SECRET-4", "usr-SECRET-2", 1},
                      ClientIdCase{"account uuid", std::nullopt, R::nothing, std::nullopt,
                                   "acct-SECRET-3", "srv-SECRET-4", "acct-SECRET-3", 1},
                      ClientIdCase{"server uuid last", std::nullopt, R::fails, std::nullopt, "",
                                   "srv-SECRET-4", "srv-SECRET-4", 1},
                      ClientIdCase{"nothing anywhere", std::nullopt, R::nothing, std::nullopt, "",
                                   "", std::nullopt, 1}));

}  // namespace
}  // namespace vpn_test
