// Tests the problem report: it says what support asks first (version, setup, DNS mode, the
// helper's state, the engine's last error, the logs' last lines) and carries no secret that a
// log line would not, whichever part it came in through.
#include <gtest/gtest.h>

#include <string>

#include "app/providers/diagnostics_report.h"
#include "tests/support/vpn_fixture.h"

namespace vpn_test {
namespace {

using embedder::EncodableMap;

constexpr char kClientUuid[] = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
constexpr char kMachineId[] = "0123456789abcdef0123456789abcdef";
constexpr char kJwt[] = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJlc2lnbmF0dXJl";

// Every secret a log tail, an error text or the engine's answer might quote.
std::string plantedSecrets() {
    return std::string("{\"id\":\"") + kClientUuid + "\",\"password\": \"hunter2\"}\n" +
           "machine " + kMachineId + "\nAuthorization: Bearer " + kJwt +
           "\naccess_token=opaque-token-value\n";
}

void expectNoSecret(const std::string& report) {
    for (const char* secret : {kClientUuid, kMachineId, kJwt, "hunter2", "opaque-token-value"}) {
        EXPECT_EQ(report.find(secret), std::string::npos) << secret << " in\n" << report;
    }
}

TEST(DiagnosticsText, MasksSecretsWhereverTheyCameIn) {
    vorn::DiagnosticsFacts facts;
    facts.version = "1.2.3";
    facts.errorMessage = std::string("start failed for ") + kClientUuid;
    facts.engineLastError = plantedSecrets();
    facts.dnsMode = "resolved";
    facts.logTails = {{"engine", plantedSecrets()}, {"xray", ""}};

    const std::string report = vorn::diagnosticsText(facts);
    expectNoSecret(report);
    // Masked the way the logs are, so support still tells one id from another.
    EXPECT_NE(report.find("3f25****"), std::string::npos) << report;
    EXPECT_NE(report.find("Version: 1.2.3\n"), std::string::npos);
    EXPECT_NE(report.find("DNS mode: resolved\n"), std::string::npos);
    EXPECT_NE(report.find("--- xray log, last lines ---\n(empty)\n"), std::string::npos);
}

TEST(DiagnosticsText, KeepsOnlyTheLastLinesOfEachLog) {
    vorn::DiagnosticsFacts facts;
    facts.logTails = {{"helper", "one\ntwo\nthree\nfour\n"}};
    const std::string report = vorn::diagnosticsText(facts, 2);
    EXPECT_NE(report.find("---\nthree\nfour\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("two"), std::string::npos) << report;
}

class CollectedDiagnostics : public VpnProviderTest {
  protected:
    std::string collect() {
        Ended<std::string> report;
        start(vorn::collectDiagnostics(*provider, routeStateFile()), &report);
        clock.advance(10s);
        EXPECT_TRUE(report.done);
        return report.value.value_or("");
    }
};

// The route-state file is read tolerantly: no file is no session, no line is no DNS mode.
TEST_F(CollectedDiagnostics, ReadsTheDnsModeAndTheHostsAnswers) {
    std::filesystem::remove(routeStateFile());
    engine.script("getXrayLastError", {success(plantedSecrets())});
    engine.script("getLogTails", {success(EncodableMap{{"engine", "[LINUX V2RAY] started\n"},
                                                       {"xray", plantedSecrets()},
                                                       {"helper", ""},
                                                       {"channel", ""}})});
    std::string report = collect();
    expectNoSecret(report);
    EXPECT_NE(report.find("DNS mode: none (not connected)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Route helper: no session"), std::string::npos) << report;
    EXPECT_NE(report.find("Setup: unknown"), std::string::npos) << report;
    EXPECT_NE(report.find("--- engine log, last lines ---\n[LINUX V2RAY] started\n"),
              std::string::npos)
        << report;

    writeRouteState("ipv4_iface=eth0\n");
    EXPECT_NE(collect().find("DNS mode: none\n"), std::string::npos);
    writeRouteState("ipv4_iface=eth0\ndns_mode=networkmanager\n");
    report = collect();
    EXPECT_NE(report.find("DNS mode: networkmanager\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Route helper: holds a session"), std::string::npos) << report;
}

}  // namespace
}  // namespace vpn_test
