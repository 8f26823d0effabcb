// Tests the session controller's server list against the in-process REST test service over real
// HTTP: the scrambled cache written after a good fetch and used when the service fails, the
// failure reaching the caller when there is no cache, caches that cannot be used, and the
// restored selection, read from the request record of the service. The selected server is kept
// in a secure store in memory (the real one has tests of its own).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/settings.h"
#include "app/core/testing/run_task.h"
#include "app/exceptions/api_exception.h"
#include "app/platform/preferences_store.h"
#include "app/platform/soup_http_client.h"
#include "app/providers/vpn_provider.h"
#include "app/services/api_client.h"
#include "app/services/api_service.h"
#include "app/services/auth_service.h"
#include "app/utils/console_print.h"
#include "app/utils/security_key.h"
#include "app/utils/testing/log_capture.h"
#include "tests/support/fake_network.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_service.h"
#include "tests/support/vpn_fixture.h"

namespace vorn {
namespace {

using core::testing::runTask;
using test_service::Answer;
using test_service::TestService;

std::vector<std::int64_t> idsOf(const std::vector<VpnServer>& servers) {
    std::vector<std::int64_t> ids;
    // The service's order is kept, so a comparison also catches a list that was sorted on the way.
    for (const auto& s : servers) {
        ids.push_back(s.id);
    }
    return ids;
}

Json listOf(std::initializer_list<std::int64_t> ids) {
    Json list = Json::array();
    for (std::int64_t id : ids) {
        list.push_back(toJson(vpn_test::server(id, "198.51.100." + std::to_string(id))));
    }
    return list;
}

// Runs a real VpnProvider through the API classes and one SoupHttpClient against the service
// member; only the network check and the secure store are replaced. GoogleTest builds a new
// fixture for each test, so requests and printed lines do not carry over.
class VpnServersTest : public ::testing::Test {
  protected:
    VpnServersTest() {
        core::Settings settings = core::defaultSettings();
        // The service member is already constructed here, so its address is known, and it is set
        // before any client is built.
        settings.apiBaseUrl = service.baseUrl();
        core::setAppSettings(settings);
        // The printer is process-wide and captures this fixture, so the destructor has to replace
        // it.
        setConsolePrinter([this](std::string_view line) { printed.emplace_back(line); });
        auto http = std::make_shared<platform::SoupHttpClient>();
        auto network = test_support::networkWithInternet(true);
        VpnProviderDependencies dependencies;
        dependencies.api = std::make_shared<ApiService>(
            std::make_shared<ApiClient>(http, network),
            std::make_shared<AuthService>(secureStore, network, http), secureStore);
        dependencies.network = network;
        // A plain pointer: the store belongs to the fixture and has to outlive the provider.
        dependencies.preferences = &preferences;
        provider = std::make_unique<VpnProvider>(std::move(dependencies));
    }

    ~VpnServersTest() override {
        // The provider goes first, while the settings, the printer and the store it points to
        // still exist. Resetting the two globals keeps later tests from calling into a destroyed
        // fixture or using this service's address.
        provider.reset();
        setConsolePrinter({});
        core::setAppSettings(core::defaultSettings());
    }

    // Scrambles the text as a real cache would be, so that a test can decide what comes out after
    // unscrambling.
    void storeCache(const std::string& plain) {
        preferences.setString(VpnProvider::kCachedServersKey, SecurityKey().encodeWithKey(plain));
    }

    // Members are built in this order and destroyed in reverse: preferences takes its path from
    // folder, so folder must come before it.
    TestService service;
    platform::TempFolder folder;
    platform::PreferencesStore preferences{folder.path() / "preferences.json"};
    std::shared_ptr<vpn_test::MemorySecureStore> secureStore =
        std::make_shared<vpn_test::MemorySecureStore>();
    testing::LogCapture log;
    std::vector<std::string> printed;
    std::unique_ptr<VpnProvider> provider;
};

TEST_F(VpnServersTest, AFailingServiceFallsBackToTheCacheOfTheLastGoodList) {
    service.answer("GET", "/api/vpn/servers", Answer::json(200, listOf({2, 1, 3})));
    EXPECT_EQ(idsOf(runTask(provider->getServers())), (std::vector<std::int64_t>{2, 1, 3}));
    const auto cache = preferences.getString(VpnProvider::kCachedServersKey);
    ASSERT_TRUE(cache);
    // Searching backwards from position 0 can match only at the start, so this checks for a
    // prefix: the list was not stored as plain JSON.
    EXPECT_EQ(cache->rfind("ENC1:", 0), 0u);

    // From here the same route fails, so the equal list below can come only from the cache.
    service.answer("GET", "/api/vpn/servers", Answer::text(503, "<html>down</html>", "text/html"));
    EXPECT_EQ(idsOf(runTask(provider->getServers())), (std::vector<std::int64_t>{2, 1, 3}));
    EXPECT_TRUE(log.contains("VpnProvider.getServers failed: "));
    // One request for each call: the cache did not spare the second one, and the 503 was not
    // retried.
    EXPECT_EQ(service.requestsTo("GET", "/api/vpn/servers").size(), 2u);
}

TEST_F(VpnServersTest, WithoutACacheTheFailureReachesTheCaller) {
    service.answer("GET", "/api/vpn/servers", Answer::dropped());
    EXPECT_THROW(runTask(provider->getServers()), ApiException);

    // Unlike getServers, loadServer catches the failure and turns it into view state; otherwise
    // runTask would throw here and end the test.
    runTask(provider->loadServer());
    EXPECT_EQ(provider->state(), VpnViewState::error);
    EXPECT_EQ(provider->errorCode(), VpnErrorCode::unknown);
    EXPECT_EQ(provider->errorMessage(), "Something went wrong. Please wait and try again.");
    EXPECT_TRUE(log.contains("VpnProvider.loadServer failed: "));
}

TEST_F(VpnServersTest, ACacheThatIsNoListOfServersCountsAsNone) {
    struct Row {
        const char* name;
        bool scrambled;
        std::string plain;
        bool printsFailure;
    };
    // All rows must give an empty list, but only the object does so silently: it is valid JSON of
    // the wrong shape, while the other rows also print a failure.
    const Row rows[] = {
        {"an object", true, R"({"id":1,"host":"198.51.100.1"})", false},
        {"a list with a non-map element", true, R"([{"id":1},7])", true},
        {"not JSON", true, "[{", true},
        {"not scrambled", false, R"([{"id":1}])", true},
    };
    for (const Row& row : rows) {
        // Without this, a message left by an earlier row could pass for one of this row.
        printed.clear();
        if (row.scrambled) {
            storeCache(row.plain);
        } else {
            preferences.setString(VpnProvider::kCachedServersKey, row.plain);
        }
        EXPECT_TRUE(provider->loadCachedServers().empty()) << row.name;
        // The emptiness check has to come first, because back() on an empty vector is undefined.
        EXPECT_EQ(
            !printed.empty() && printed.back().rfind("Failed to restore cached servers: ", 0) == 0,
            row.printsFailure)
            << row.name;
        // Unusable caches are left in place.
        EXPECT_TRUE(preferences.containsKey(VpnProvider::kCachedServersKey)) << row.name;
    }
}

TEST_F(VpnServersTest, LoadServerPrefersTheStoredSelectionAndOtherwiseTakesTheFirstListed) {
    service.answer("GET", "/api/vpn/servers", Answer::json(200, listOf({4, 5})));
    runTask(provider->loadServer());
    ASSERT_TRUE(provider->selectedServer());
    EXPECT_EQ(provider->selectedServer()->id, 4);
    // The automatic choice is also saved, as JSON text under "server", which is where the second
    // half of the test plants its own.
    EXPECT_EQ(Json::parse(secureStore->values.at("server"))["id"], 4);
    EXPECT_EQ(provider->state(), VpnViewState::idle);

    // Forgets the first load's request, so the last check speaks of the second load alone.
    service.clearRequests();
    // Server 5 is second in the service's list, so ending up with it shows that the stored
    // selection won over the first listed.
    secureStore->values["server"] = toJson(vpn_test::server(5, "198.51.100.5")).dump();
    runTask(provider->loadServer());
    EXPECT_EQ(provider->selectedServer()->id, 5);
    EXPECT_TRUE(service.requestsTo("GET", "/api/vpn/servers").empty());
}

}  // namespace
}  // namespace vorn
