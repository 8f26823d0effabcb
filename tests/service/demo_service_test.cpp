// Tests the demo service through the app's own clients over real HTTP, with the session in a
// real gnome-keyring: sign-in by code and by e-mail, the server list with latency figures from
// its loopback ports, a checkout paid on its page until the account's plan is active, and an
// administrator's create, update and delete of a server with their audit entries, and every POST
// route given a body that is no object. Seeds of the wrong shape are refused with the element
// named.
#include "demo_service/demo_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/admin_page.h"
#include "app/model/admin_vpn_server.h"
#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/vpn_provider.h"
#include "demo_service/seed.h"
#include "tests/service/provider_fixture.h"

namespace vorn::rest_testing {
namespace {

constexpr char kUserCode[] = "482913";
constexpr char kAdminCode[] = "730264";

class DemoServiceTest : public ProviderTest {
  protected:
    // The demo service is a member, so it is already constructed when SetUp runs and can give its
    // address. The settings are copied, changed in one field and written back, which keeps
    // everything else the base SetUp left in them.
    void SetUp() override {
        ProviderTest::SetUp();
        core::Settings settings = core::appSettings();
        settings.apiBaseUrl = demo.baseUrl();
        core::setAppSettings(settings);
    }

    // A sign-in returns an error text, or nothing when it worked. ASSERT in a helper leaves only
    // the helper: a refused sign-in marks the test as failed, but the calling test still runs on.
    void signInByCode(const char* code) {
        ASSERT_EQ(runTask(authProvider.loginByCode(code)), std::nullopt);
        ASSERT_TRUE(authProvider.isAuthenticated());
    }

    // A request of any method through the app's HTTP client, with the stored session's bearer.
    platform::HttpResponse send(std::string method, std::string path,
                                std::optional<Json> body = std::nullopt) {
        std::optional<std::string> text;
        if (body) {
            text = body->dump();
        }
        return sendText(std::move(method), std::move(path), std::move(text));
    }

    // The same with a body sent as it is, JSON or not.
    platform::HttpResponse sendText(std::string method, std::string path,
                                    std::optional<std::string> body) {
        const std::optional<std::string> token = runTask(auth->getAccessToken());
        platform::HttpRequest request{std::move(method),
                                      demo.baseUrl() + path,
                                      {{"Content-Type", "application/json"},
                                       {"Accept", "application/json"},
                                       {"Authorization", "Bearer " + token.value_or("")}},
                                      std::move(body)};
        return runTask(http->send(std::move(request), std::chrono::seconds(10)));
    }

    // Members are destroyed in reverse order, so the provider and the HTTP client are gone before
    // the service they talk to.
    demo::DemoService demo;
    std::shared_ptr<platform::SoupHttpClient> http = std::make_shared<platform::SoupHttpClient>();
    AuthProvider authProvider{auth, identity, preferences, online};
};

TEST_F(DemoServiceTest, SignInByCodeAndByEmail) {
    // The app tells every refused sign-in the same way.
    EXPECT_EQ(runTask(authProvider.loginByCode("000000")),
              "Something went wrong. Please wait and try again.");
    EXPECT_FALSE(authProvider.isAuthenticated());
    signInByCode(kUserCode);
    EXPECT_EQ(authProvider.user()->email, "demo@example.com");
    // Signing out here makes the e-mail sign-in start without a session, so the checks below
    // cannot pass on what the code sign-in left behind.
    runTask(authProvider.signout());

    EXPECT_EQ(runTask(authProvider.signin("admin@example.com", "admin-password", true)),
              std::nullopt);
    ASSERT_TRUE(authProvider.user());
    EXPECT_TRUE(authProvider.user()->isAdmin);
    // Read from the auth service and not from the provider, to show that both know the same new
    // user.
    EXPECT_EQ(runTask(auth->getUser())->name, "Demo Administrator");
}

TEST_F(DemoServiceTest, TheSeedServersGetRealLatencyFigures) {
    signInByCode(kUserCode);
    VpnProviderDependencies dependencies;
    dependencies.api = apiServiceWith(online);
    dependencies.network = online;
    dependencies.preferences = &preferences;
    VpnProvider vpn(std::move(dependencies));

    std::vector<VpnServer> servers = runTask(vpn.getServers());
    // A hard stop, because the checks below index three elements.
    ASSERT_EQ(servers.size(), 3u);
    runTask(vpn.testLatency(servers));
    EXPECT_EQ(servers[0].name, "Demo Local");
    // kFailedLatency doubles as the mark of a server that could not be measured. A reached server
    // must stay below it, whatever the machine's speed; the other two must carry exactly that
    // value.
    EXPECT_LT(servers[0].latency, VpnProvider::kFailedLatency);
    EXPECT_EQ(servers[1].latency, VpnProvider::kFailedLatency);
    EXPECT_EQ(servers[2].latency, VpnProvider::kFailedLatency);
}

TEST_F(DemoServiceTest, PayingOnTheCheckoutPageMakesThePlanActive) {
    signInByCode(kUserCode);
    ApiProvider api(apiServiceWith(online), online);
    const std::optional<Json> session = runTask(api.createCheckoutSession("price_demo_premium"));
    ASSERT_TRUE(session);
    const std::string url = session->value("url", "");
    ASSERT_EQ(url.rfind(demo.baseUrl() + "/checkout/", 0), 0u) << url;
    EXPECT_EQ(runTask(api.fetchUser())->subscription, std::nullopt);

    const std::string page = send("GET", url.substr(demo.baseUrl().size())).text();
    EXPECT_NE(page.find(">Pay</button>"), std::string::npos);
    EXPECT_NE(page.find(">Cancel</button>"), std::string::npos);
    // A browser follows the page's redirect to the service's own success page; the app's HTTP
    // client follows no redirect, so the test takes that step itself.
    const platform::HttpResponse redirect =
        send("POST", url.substr(demo.baseUrl().size()) + "/pay");
    ASSERT_EQ(redirect.statusCode, 303);
    const std::string next = redirect.header("Location").value_or("");
    ASSERT_EQ(next.rfind(demo.baseUrl() + "/", 0), 0u) << next;
    const platform::HttpResponse paid = send("GET", next.substr(demo.baseUrl().size()));
    EXPECT_EQ(paid.statusCode, 200);
    EXPECT_NE(paid.text().find("Payment received"), std::string::npos);

    const std::optional<User> user = runTask(api.fetchUser());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->subscription, "active");
    EXPECT_EQ(user->planId, 2);
    EXPECT_TRUE(user->subscriptionEndsAt);
}

TEST_F(DemoServiceTest, AnAdministratorCreatesUpdatesAndDeletesAServer) {
    signInByCode(kUserCode);
    // The ordinary user has a valid session, so 403 shows a missing right and not a missing
    // sign-in.
    EXPECT_EQ(send("GET", "/api/admin/servers").statusCode, 403);
    runTask(authProvider.signout());
    signInByCode(kAdminCode);

    const platform::HttpResponse created =
        send("POST", "/api/admin/servers",
             Json{{"name", "Lab"}, {"host", "198.51.100.7"}, {"port", 443}});
    ASSERT_EQ(created.statusCode, 201) << created.text();
    // The id is taken from the answer, since the service assigns it; the path, the list check and
    // the audit check all build on it.
    const AdminVpnServer server = adminVpnServerFromJson(parseJson(created.text()));
    EXPECT_EQ(server.name, "Lab");
    const std::string path = "/api/admin/servers/" + std::to_string(server.id);

    // Only the name is sent. The host must come back as it was created, so an update leaves the
    // fields it does not mention alone.
    const platform::HttpResponse updated = send("PUT", path, Json{{"name", "Lab 2"}});
    ASSERT_EQ(updated.statusCode, 200);
    EXPECT_EQ(adminVpnServerFromJson(parseJson(updated.text())).host, "198.51.100.7");
    // The byte count is a text here, which the service refuses with the type and field named.
    const platform::HttpResponse refused =
        send("POST", "/api/admin/devices", Json{{"device_uid", "lab-1"}, {"download_bytes", "10"}});
    EXPECT_EQ(refused.statusCode, 422);
    EXPECT_NE(refused.text().find("AdminDevice.download_bytes"), std::string::npos);
    EXPECT_EQ(send("DELETE", path).statusCode, 204);
    // The second delete of the same path finds nothing, so deleting is not silently repeatable.
    EXPECT_EQ(send("DELETE", path).statusCode, 404);

    const Json listed = parseJson(send("GET", "/api/admin/servers").text());
    for (const Json& item : listed) {
        EXPECT_NE(adminVpnServerFromJson(item).id, server.id);
    }
    const std::vector<AdminAuditLog> audit = parseAuditLogsPage(adminPageFromJson(
        parseJson(send("GET", "/api/admin/audit-logs/paginate-last?per_page=20&page=1").text())));
    // At least three and not exactly three, as the seed has audit entries of its own. The newest
    // come first, so the order is the reverse of the calls above. The refused device and the
    // second delete must leave no entry, or they would shift these three.
    ASSERT_GE(audit.size(), 3u);
    EXPECT_EQ(audit[0].action, "deleted");
    EXPECT_EQ(audit[1].action, "updated");
    EXPECT_EQ(audit[2].action, "created");
    EXPECT_EQ(audit[0].auditableId, Json(server.id));
}

// Every POST route of the service, signed in as an administrator so that each reaches the code
// that reads its body, with bodies that are no JSON object. Each gets an answer (an object is
// what every route reads, so the rest are refused as a bad request) and the next request is
// served: a body once ended the service.
TEST_F(DemoServiceTest, EveryPostRouteSurvivesABodyThatIsNoObject) {
    signInByCode(kAdminCode);
    const char* const routes[] = {"/api/login",
                                  "/api/login_by_code",
                                  "/api/signup",
                                  "/api/refresh",
                                  "/api/password/email",
                                  "/api/device/access-status",
                                  "/api/device/register",
                                  "/api/device/usage",
                                  "/api/stripe/checkout",
                                  "/api/admin/users",
                                  "/api/admin/users/1/toggle-active",
                                  "/api/admin/users/1/assign-plan",
                                  "/api/admin/devices",
                                  "/api/admin/devices/1/reset-traffic",
                                  "/api/admin/devices/1/attach-user",
                                  "/api/admin/devices/1/detach-user",
                                  "/api/admin/servers",
                                  "/api/admin/plans",
                                  "/checkout/unknown/pay"};
    struct Body {
        const char* name;
        std::string text;
        // 0: any answer but a server error.
        int status;
    };
    const Body bodies[] = {
        {"a list", "[]", 400},
        {"an empty object", "{}", 0},
        {"a text", "\"x\"", 400},
        {"invalid UTF-8", "{\"name\": \"\xff\xfe\"}", 400},
        {"nested lists", std::string(5000, '[') + std::string(5000, ']'), 400},
        {"nested objects",
         [] {
             std::string text;
             for (int i = 0; i < 5000; ++i) {
                 text += "{\"a\":";
             }
             return text + "1" + std::string(5000, '}');
         }(),
         400},
    };
    for (const char* route : routes) {
        for (const Body& body : bodies) {
            const platform::HttpResponse answer = sendText("POST", route, body.text);
            if (body.status != 0) {
                EXPECT_EQ(answer.statusCode, body.status) << route << " with " << body.name;
            } else {
                EXPECT_LT(answer.statusCode, 500) << route << " with " << body.name;
            }
            ASSERT_EQ(send("GET", "/api/vpn/servers").statusCode, 200)
                << "after " << route << " with " << body.name;
        }
    }
}

TEST(DemoSeedTest, ASeedOfTheWrongShapeIsRefusedNamingTheElement) {
    const Json good = parseJson(demo::defaultSeedText());
    // spoil is a plain function pointer, so the lambdas in the table cannot capture anything.
    // named is the part of the error text that must point to the damaged element.
    struct Row {
        const char* what;
        void (*spoil)(Json&);
        const char* named;
    };
    // Each row breaks one thing in a seed that is otherwise good. For the doubled id, the second
    // user is given id 1, which the first already has, and the error names the later one,
    // "users"[1].
    const Row rows[] = {
        {"a server that is no object", [](Json& s) { s["servers"][1] = "text"; },
         "\"servers\"[1]: must be an object"},
        {"a user without a password", [](Json& s) { s["users"][0].erase("password"); },
         "\"users\"[0]: \"password\""},
        {"a plan id as text", [](Json& s) { s["plans"][1]["id"] = "2"; },
         "\"plans\"[1]: AdminPlan.id"},
        {"a device with text bytes", [](Json& s) { s["devices"][0]["download_bytes"] = "10"; },
         "\"devices\"[0]: AdminDevice.download_bytes"},
        {"a history entry without user",
         [](Json& s) { s["subscription_history"][0].erase("user_id"); },
         "\"subscription_history\"[0]: UserSubscription.user_id"},
        {"two users with one id", [](Json& s) { s["users"][1]["id"] = 1; },
         "\"users\"[1]: \"id\" is used twice"},
        {"a missing array", [](Json& s) { s.erase("audit_logs"); },
         "\"audit_logs\" must be an array"},
        {"an unknown array", [](Json& s) { s["servers_v2"] = Json::array(); }, "\"servers_v2\""},
    };
    for (const Row& row : rows) {
        // A fresh copy for each row; spoiling one shared seed would pile up the faults, and an
        // earlier one could be reported in place of the row's own.
        Json seed = good;
        row.spoil(seed);
        try {
            // The seed is checked in the constructor, so the failure line after it is reached only
            // when a spoiled seed was accepted. An exception of another type is not caught here
            // and fails the test.
            demo::DemoService service(seed.dump());
            ADD_FAILURE() << row.what << " was accepted";
        } catch (const demo::SeedError& error) {
            EXPECT_NE(std::string(error.what()).find(row.named), std::string::npos)
                << row.what << ": " << error.what();
        }
    }
}

}  // namespace
}  // namespace vorn::rest_testing
