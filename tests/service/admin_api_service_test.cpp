// Tests AdminApiService against the in-process test service over real HTTP, with the session in
// a real gnome-keyring (tests/tools/with-secret-service). What went on the wire (method, path,
// query in order, body text with its key order) is read from the service's record; every
// status and body shape comes from its programmed answers. The limits on what a hostile service
// can make the console do (rows per page, waiting, what a failure logs) are checked the same
// way, the time limit also as the HTTP client was given it.
#include "app/services/admin_api_service.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>

#include "app/core/errors.h"
#include "app/core/guarded_zone.h"
#include "app/core/task_scope.h"
#include "app/model/record_format_error.h"
#include "app/utils/log_hooks.h"
#include "app/utils/log_redaction.h"
#include "tests/service/rest_fixture.h"
#include "tests/support/main_loop_wait.h"

namespace vorn::rest_testing {
namespace {

using namespace std::chrono_literals;
using Call = std::function<core::Task<void>(const AdminApiService&)>;
using Query = std::vector<std::pair<std::string, std::string>>;

// Turns a call with any result type into a Call, so rows whose methods return pages, records or
// nothing fit in one table. The result is awaited and dropped; an exception still passes through
// to whoever runs the task.
template <class F>
Call ignoringResult(F call) {
    // The coroutine reads `call` through the lambda object, not from a copy in its own frame. The
    // Call must therefore outlive the task it returns, and so must the service passed by
    // reference.
    return [call](const AdminApiService& api) -> core::Task<void> { co_await call(api); };
}

// Gives each test an AdminApiService with a stored session. The service and the test share one
// AuthService, so a test can read from the keyring what a call did to the tokens.
class AdminApiServiceTest : public RestTest {
  protected:
    // The tokens are stored after the base SetUp. The access token has an hour left, so the
    // refresh in these tests comes from a 401 answer and not from its age.
    void SetUp() override {
        RestTest::SetUp();
        runTask(
            auth->setTokens(kAccessToken, std::chrono::system_clock::now() + 1h, kRefreshToken));
    }

    // The error text a call ends with; a test failure when it succeeds.
    std::string failureOf(const Call& call) {
        // Runs the call to its end and takes the text of the std::exception it throws. An
        // exception of another kind would pass through and end the test.
        try {
            runTask(call(api));
        } catch (const std::exception& error) {
            return error.what();
        }
        // ADD_FAILURE records the failure and lets the function go on to return a string. FAIL
        // could not stand here, because it returns without a value.
        ADD_FAILURE() << "the call did not fail";
        return {};
    }

    // Declared before `api`, whose initializer reads it: members are built in order of
    // declaration, so swapping the two would hand over an empty pointer. The two services also
    // have separate HTTP clients.
    std::shared_ptr<const AuthService> auth = std::make_shared<const AuthService>(
        store, online, std::make_shared<platform::SoupHttpClient>());
    AdminApiService api{auth, std::make_shared<platform::SoupHttpClient>()};
};

TEST_F(AdminApiServiceTest, EveryRequestSendsItsMethodPathQueryAndBody) {
    // The keys are deliberately out of alphabetical order, so a body that was sorted on its way
    // out would read {"a":"two","z":1} and fail the comparison.
    const Json body = {{"z", 1}, {"a", "two"}};
    // These are the decoded values, in the order they must be sent. The search text holds a space
    // and an "&" so that the raw query can be checked for encoding at the end of the test.
    const Query users = {{"page", "3"},
                         {"pageSize", "10"},
                         {"search", "ann lee&co"},
                         {"sortBy", "id"},
                         {"sortDir", "desc"}};
    // One call and the request it must produce. An empty `body` means that nothing was sent, which
    // differs from "{}", the body of the POST calls that have no values to send.
    struct Row {
        Call call;
        const char* method;
        const char* path;
        Query query;
        const char* body;
    };
    // The second users row passes just a page and a size, which pins the defaults: an empty search
    // is still sent, and sorting is by id, descending. The audit log differs from the other lists:
    // its size is named per_page, comes before the page and is 20.
    const Row rows[] = {
        {ignoringResult([](const AdminApiService& a) { return a.fetchUsers(3, 10, "ann lee&co"); }),
         "GET", "/api/admin/users", users, ""},
        {ignoringResult([](const AdminApiService& a) { return a.fetchUsers(1, 200); }),
         "GET",
         "/api/admin/users",
         {{"page", "1"},
          {"pageSize", "200"},
          {"search", ""},
          {"sortBy", "id"},
          {"sortDir", "desc"}},
         ""},
        {ignoringResult([&](const AdminApiService& a) { return a.createUser(body); }),
         "POST",
         "/api/admin/users",
         {},
         R"({"z":1,"a":"two"})"},
        {ignoringResult([](const AdminApiService& a) { return a.toggleUserActive(12); }),
         "POST",
         "/api/admin/users/12/toggle-active",
         {},
         "{}"},
        {ignoringResult([](const AdminApiService& a) { return a.assignPlanToUser(12, 4, "hi"); }),
         "POST",
         "/api/admin/users/12/assign-plan",
         {},
         R"({"plan_id":4,"status":"active","notes":"hi"})"},
        {ignoringResult([](const AdminApiService& a) { return a.fetchDevices(2, "pixel"); }),
         "GET",
         "/api/admin/devices",
         {{"page", "2"},
          {"pageSize", "10"},
          {"search", "pixel"},
          {"sortBy", "id"},
          {"sortDir", "desc"}},
         ""},
        {ignoringResult([&](const AdminApiService& a) { return a.createDevice(body); }),
         "POST",
         "/api/admin/devices",
         {},
         R"({"z":1,"a":"two"})"},
        {ignoringResult([&](const AdminApiService& a) { return a.updateDevice(5, body); }),
         "PUT",
         "/api/admin/devices/5",
         {},
         R"({"z":1,"a":"two"})"},
        {ignoringResult([](const AdminApiService& a) { return a.deleteDevice(5); }),
         "DELETE",
         "/api/admin/devices/5",
         {},
         ""},
        {ignoringResult([](const AdminApiService& a) { return a.resetDeviceTraffic(5); }),
         "POST",
         "/api/admin/devices/5/reset-traffic",
         {},
         "{}"},
        {ignoringResult([](const AdminApiService& a) { return a.attachUserToDevice(5, 12); }),
         "POST",
         "/api/admin/devices/5/attach-user",
         {},
         R"({"user_id":12})"},
        {ignoringResult([](const AdminApiService& a) { return a.detachUserFromDevice(5); }),
         "POST",
         "/api/admin/devices/5/detach-user",
         {},
         "{}"},
        {ignoringResult([](const AdminApiService& a) { return a.fetchServers(); }),
         "GET",
         "/api/admin/servers",
         {},
         ""},
        {ignoringResult([&](const AdminApiService& a) { return a.createServer(body); }),
         "POST",
         "/api/admin/servers",
         {},
         R"({"z":1,"a":"two"})"},
        {ignoringResult([&](const AdminApiService& a) { return a.updateServer(9, body); }),
         "PUT",
         "/api/admin/servers/9",
         {},
         R"({"z":1,"a":"two"})"},
        {ignoringResult([](const AdminApiService& a) { return a.deleteServer(9); }),
         "DELETE",
         "/api/admin/servers/9",
         {},
         ""},
        {ignoringResult([](const AdminApiService& a) { return a.fetchPlans(); }),
         "GET",
         "/api/admin/plans",
         {{"page", "1"}, {"pageSize", "10"}, {"search", ""}, {"sortBy", "id"}, {"sortDir", "desc"}},
         ""},
        {ignoringResult([&](const AdminApiService& a) { return a.createPlan(body); }),
         "POST",
         "/api/admin/plans",
         {},
         R"({"z":1,"a":"two"})"},
        {ignoringResult([&](const AdminApiService& a) { return a.updatePlan(4, body); }),
         "PUT",
         "/api/admin/plans/4",
         {},
         R"({"z":1,"a":"two"})"},
        {ignoringResult([](const AdminApiService& a) { return a.deletePlan(4); }),
         "DELETE",
         "/api/admin/plans/4",
         {},
         ""},
        {ignoringResult([](const AdminApiService& a) { return a.fetchAuditLogs(6); }),
         "GET",
         "/api/admin/audit-logs/paginate-last",
         {{"per_page", "20"}, {"page", "6"}},
         ""},
    };
    // One object with an id is enough for the calls that decode a record or a page. The server
    // list must be a bare array, so it gets its own answer; with the default one, fetchServers
    // would fail to decode.
    service.setDefaultAnswer(Answer::json(200, {{"id", 1}}));
    service.answer("GET", "/api/admin/servers", Answer::json(200, Json::array()));
    for (const Row& row : rows) {
        // Empties the record so that index 0 below is this row's request. The size check also
        // shows that the call sent nothing besides it, such as a token refresh or a retry.
        service.clearRequests();
        runTask(row.call(api));
        ASSERT_EQ(service.requests().size(), 1u) << row.path;
        const auto& sent = service.requests()[0];
        EXPECT_EQ(sent.method, row.method) << row.path;
        EXPECT_EQ(sent.path, row.path);
        // Compares ordered lists of pairs, so a changed order, a repeated parameter or an extra
        // one fails as well as a wrong value.
        EXPECT_EQ(sent.queryParams, row.query) << row.path;
        EXPECT_EQ(sent.body, row.body) << row.path;
        EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kAccessToken);
    }
    // The search text travels percent-encoded, so "&" cannot start a parameter of its own.
    runTask(api.fetchUsers(3, 10, "ann lee&co"));
    // Looks at the query text as sent, because the decoded pairs can't show how it was written.
    // The space must be %20 and the "&" %26, and the plain "&" before sortBy must still separate
    // the parameters.
    EXPECT_NE(service.requests().back().query.find("search=ann%20lee%26co&sortBy"),
              std::string::npos)
        << service.requests().back().query;
}

TEST_F(AdminApiServiceTest, StatusAndBodyDecideSuccessOrTheErrorText) {
    const Call listPlans = ignoringResult([](const AdminApiService& a) { return a.fetchPlans(); });
    const Call createPlan =
        ignoringResult([](const AdminApiService& a) { return a.createPlan(Json::object()); });
    const Call updatePlan =
        ignoringResult([](const AdminApiService& a) { return a.updatePlan(4, Json::object()); });
    // Needs no ignoringResult, since deletePlan already gives a task without a result.
    const Call deletePlan = [](const AdminApiService& a) { return a.deletePlan(4); };
    const Call listServers =
        ignoringResult([](const AdminApiService& a) { return a.fetchServers(); });
    // A hundred arrays inside one another, with matching brackets. The text is valid JSON, so what
    // makes it fail is its depth and not its syntax.
    std::string deep(100, '[');
    deep += std::string(100, ']');
    // `failure` has three forms: empty for success, "*" for an answer that can't be decoded, and
    // otherwise the exact error text. `shown` is compared just for the last form.
    struct Row {
        const char* name;
        Call call;
        const char* method;
        const char* path;
        Answer answer;
        // Empty when the call succeeds.
        std::string failure;
        // What the administrator reads of a request error: the service's message, never its JSON.
        std::string shown = {};
    };
    // Success depends on the method as well as the status: 201 fails a GET, while 299 passes for a
    // PUT. A DELETE ignores its body, so "gone" is accepted. The shown text takes the "message"
    // field or short plain text, as in "key taken" and "no such"; for JSON without a message or
    // for HTML it falls back to the status, as in "HTTP 500".
    const Row rows[] = {
        {"GET 201 is not a success", listPlans, "GET", "/api/admin/plans",
         Answer::json(201, {{"data", Json::array()}}), R"(Request failed: {"data":[]})",
         "Request failed: HTTP 201"},
        {"GET 500 with its raw body", listPlans, "GET", "/api/admin/plans",
         Answer::text(500, "<h1>oops</h1>"), "Request failed: <h1>oops</h1>",
         "Request failed: HTTP 500"},
        {"POST 201 with an object", createPlan, "POST", "/api/admin/plans",
         Answer::json(201, {{"id", 4}}), ""},
        {"POST 201 without a body fails to decode after the change", createPlan, "POST",
         "/api/admin/plans", Answer::empty(201), "*"},
        {"POST 422", createPlan, "POST", "/api/admin/plans",
         Answer::json(422, {{"message", "key taken"}}),
         R"(Request failed: {"message":"key taken"})", "Request failed: key taken"},
        {"PUT 299 is a success", updatePlan, "PUT", "/api/admin/plans/4",
         Answer::json(299, {{"id", 4}}), ""},
        {"DELETE 204 without a body", deletePlan, "DELETE", "/api/admin/plans/4",
         Answer::empty(204), ""},
        {"DELETE 200 with a body that is not JSON", deletePlan, "DELETE", "/api/admin/plans/4",
         Answer::text(200, "gone"), ""},
        {"DELETE 404", deletePlan, "DELETE", "/api/admin/plans/4", Answer::text(404, "no such"),
         "Delete failed: no such", "Delete failed: no such"},
        {"servers as a page object", listServers, "GET", "/api/admin/servers",
         Answer::json(200, {{"data", Json::array()}}), "*"},
        {"JSON nested beyond the bound", listServers, "GET", "/api/admin/servers",
         Answer::text(200, deep, "application/json"), "*"},
        {"a device page with a byte count as text",
         [](const AdminApiService& a) -> core::Task<void> {
             // The fetch hands the items over as JSON, and their typed fields are read by
             // parseDevicesPage. Both steps run in one Call so that the byte count sent as "10" is
             // reached at all.
             const AdminPage page = co_await a.fetchDevices(1, "");
             parseDevicesPage(page);
         },
         "GET", "/api/admin/devices",
         Answer::json(200, {{"data", {{{"id", 1}, {"download_bytes", "10"}}}}}), "*"},
    };
    for (const Row& row : rows) {
        service.answer(row.method, row.path, row.answer);
        if (row.failure.empty()) {
            EXPECT_NO_THROW(runTask(row.call(api))) << row.name;
        } else if (row.failure == "*") {
            // A decoding failure: the reader's own error, never a request error.
            try {
                runTask(row.call(api));
                ADD_FAILURE() << row.name << ": did not fail";
            } catch (const AdminRequestError& error) {
                // An AdminRequestError here would tell the administrator that the service refused
                // the request, although it had answered with a success status. The two empty
                // handlers below are the accepted outcomes; another exception type leaves the loop
                // and fails the test.
                ADD_FAILURE() << row.name << ": " << error.what();
            } catch (const JsonSyntaxError&) {
            } catch (const RecordFormatError&) {
            }
        } else {
            EXPECT_EQ(failureOf(row.call), row.failure) << row.name;
            try {
                // Runs the call a second time, because failureOf keeps the text and loses the
                // exception object that holds shown(). The programmed answer stays in place, so
                // both runs meet the same failure.
                runTask(row.call(api));
            } catch (const AdminRequestError& error) {
                EXPECT_EQ(error.shown(), row.shown) << row.name;
            }
        }
    }
}

TEST_F(AdminApiServiceTest, A401EndsTheStoredSessionWhenTheRefreshIsRefused) {
    const Call toggle =
        ignoringResult([](const AdminApiService& a) { return a.toggleUserActive(3); });
    // The standing answer is a success, and the queued 401 is used up first. The call therefore
    // goes 401, refresh, then the same POST again with 200, and its caller sees no error.
    service.answer("POST", "/api/admin/users/3/toggle-active", Answer::json(200, {{"id", 3}}));
    service.enqueue("POST", "/api/admin/users/3/toggle-active",
                    Answer::json(401, {{"message", "Unauthenticated."}}));
    answerRefresh();
    runTask(toggle(api));
    // Index 1 is the repeated request, which must carry the new token. If the call had not been
    // repeated, at(1) would throw and fail the test instead of reading past the end.
    EXPECT_EQ(service.requestsTo("POST", "/api/admin/users/3/toggle-active")
                  .at(1)
                  .header("Authorization"),
              std::string("Bearer ") + kNewAccessToken);

    // From here the POST and the refresh are both refused. The caller gets the error of its own
    // request, and both tokens are gone from the keyring, so the session can't be tried again.
    service.answer("POST", "/api/admin/users/3/toggle-active",
                   Answer::json(401, {{"message", "Unauthenticated."}}));
    service.answer("POST", "/api/refresh", Answer::json(401, {{"message", "Unauthenticated."}}));
    EXPECT_EQ(failureOf(toggle), R"(Request failed: {"message":"Unauthenticated."})");
    EXPECT_EQ(stored("access_token"), std::nullopt);
    EXPECT_EQ(stored("refresh_token"), std::nullopt);
}

// Hands every request to the real client and keeps the time limit it was given.
class LimitRecordingClient final : public platform::HttpClient {
  public:
    // One entry per send, in the order of the calls; a repeated request would add its own entry.
    std::vector<std::chrono::milliseconds> limits;

    core::Task<platform::HttpResponse> send(platform::HttpRequest request,
                                            std::chrono::milliseconds limit) override {
        // Noted before the request is awaited, so the limit is kept even when the real client
        // throws.
        limits.push_back(limit);
        platform::HttpResponse response = co_await real_.send(std::move(request), limit);
        co_return response;
    }

  private:
    platform::SoupHttpClient real_;
};

TEST_F(AdminApiServiceTest, EveryCallWaitsAsLongAsTheOtherRestCallsAndNoLonger) {
    // The test keeps its own pointer so that it can read the limits after the calls. `auth` has a
    // different client, so token requests would not show up in this list.
    auto recording = std::make_shared<LimitRecordingClient>();
    const AdminApiService recorded{auth, recording};
    const Call calls[] = {
        ignoringResult([](const AdminApiService& a) { return a.fetchUsers(1); }),
        ignoringResult([](const AdminApiService& a) { return a.fetchServers(); }),
        ignoringResult([](const AdminApiService& a) { return a.createPlan(Json::object()); }),
        ignoringResult([](const AdminApiService& a) { return a.updatePlan(4, Json::object()); }),
        [](const AdminApiService& a) { return a.deletePlan(4); },
    };
    for (const Call& call : calls) {
        try {
            runTask(call(recorded));
        } catch (const AdminRequestError&) {
            // The test service's 404: only the limit given matters here.
        }
    }
    // Compares the whole list with five entries of 15 seconds, so a call that sent nothing, sent
    // twice or used another limit fails.
    EXPECT_EQ(recording->limits, std::vector<std::chrono::milliseconds>(std::size(calls), 15s));

    // The answer takes ten times as long as the 300 ms limit given below. Were that limit ignored,
    // the call would succeed after three seconds and EXPECT_THROW would fail. Running out of time
    // is a TimeoutError, not a request error.
    service.answer("GET", "/api/admin/plans",
                   Answer::json(200, {{"data", Json::array()}}).withDelay(3s));
    const AdminApiService impatient{auth, std::make_shared<platform::SoupHttpClient>(), 300ms};
    EXPECT_THROW(runTask(impatient.fetchPlans()), core::TimeoutError);
}

// However many items the service sends, a page holds what the console asked for, in the
// service's order; the server list, which has no page size, holds kMaxServers.
TEST_F(AdminApiServiceTest, NoAnswerGivesMoreItemsThanThePageAskedFor) {
    // Ids count up from 1, so an item's id is also its place in the answer. That lets the checks
    // below tell which items were kept.
    const auto items = [](std::size_t count) {
        Json list = Json::array();
        for (std::size_t id = 1; id <= count; ++id) {
            list.push_back({{"id", id}, {"name", "n" + std::to_string(id)}});
        }
        return list;
    };
    const auto pageOf = [&](std::size_t count) {
        return Answer::json(200, {{"data", items(count)}, {"current_page", 1}, {"last_page", 1}});
    };
    using Fetch = std::function<core::Task<AdminPage>(const AdminApiService&)>;
    struct Row {
        const char* name;
        Fetch fetch;
        const char* path;
        std::size_t kept;
    };
    const Row rows[] = {
        {"users", [](const AdminApiService& a) { return a.fetchUsers(1); }, "/api/admin/users", 10},
        {"users for a choice", [](const AdminApiService& a) { return a.fetchUsers(1, 200); },
         "/api/admin/users", 200},
        {"devices", [](const AdminApiService& a) { return a.fetchDevices(1, ""); },
         "/api/admin/devices", 10},
        {"plans", [](const AdminApiService& a) { return a.fetchPlans(); }, "/api/admin/plans", 10},
        {"audit log", [](const AdminApiService& a) { return a.fetchAuditLogs(1); },
         "/api/admin/audit-logs/paginate-last", 20},
    };
    // 5000 items exceed the largest page in the table. Of the audit log's 5000, for example, ids 1
    // to 20 must remain: first id 1, last id 20. Keeping the last 20 instead would start at 4981.
    for (const Row& row : rows) {
        service.answer("GET", row.path, pageOf(5000));
        const AdminPage page = runTask(row.fetch(api));
        // Has to be an ASSERT, since front() and back() on an empty list are undefined.
        ASSERT_EQ(page.data.size(), row.kept) << row.name;
        EXPECT_EQ(page.data.front()["id"], 1) << row.name;
        EXPECT_EQ(page.data.back()["id"], row.kept) << row.name;
    }

    // The list is a bare array without page fields, and the call gives decoded records, so the
    // last id is read from a member and not from JSON.
    service.answer("GET", "/api/admin/servers", Answer::json(200, items(5000)));
    const auto servers = runTask(api.fetchServers());
    ASSERT_EQ(servers.size(), AdminApiService::kMaxServers);
    EXPECT_EQ(servers.back().id, static_cast<std::int64_t>(AdminApiService::kMaxServers));
}

// A failure goes to the guarded zone, which logs its text: that text quotes at most a KiB of the
// answer, whole characters only, and none of the users' codes and addresses or the servers' SSH
// credentials, whatever the answer's shape. (The fixture also scans every line for "SECRET".)
TEST_F(AdminApiServiceTest, AFailureLogsAKibOfTheAnswerAtMostAndNoneOfItsSecrets) {
    installAppLogging();
    setConsolePrinter([this](std::string_view line) { printed.emplace_back(line); });
    const std::string before1024(1000, 'x');
    // `hidden` lists pieces that must not appear in the error text. They may be shorter than the
    // secret itself, so that a value hidden in part is caught too.
    struct Row {
        const char* name;
        std::string answer;
        std::vector<std::string> hidden;
    };
    // The shapes differ so that hiding can't depend on parsing the answer. In the raw strings, \"
    // and \n are JSON escapes: ending a value at the first quote would leak "still SECRET". The
    // validation row has single quotes and isn't valid JSON, the numeric code has no quotes at
    // all, and the form and the page are not JSON. The last row hides nothing and tests the
    // length: its 1514 bytes exceed the KiB.
    const Row rows[] = {
        {"a user record",
         R"({"message":"taken","user":{"code":"AB-SECRET-12","email":"ann.SECRET@example.com"}})",
         {"AB-SECRET-12", "ann.SECRET"}},
        {"a server record with its SSH credentials",
         R"({"server":{"ssh_key":"-----BEGIN KEY-----\nSECRETKEY\"still SECRET\n-----END KEY-----",)"
         R"("ssh_password":"pw \"SECRET\" pw","ssh_user":"root"}})",
         {"SECRET"}},
        {"validation errors quoting the values",
         R"({"errors":{"code":["SECRET77"],"email":['b.SECRET@example.org']}})",
         {"SECRET77", "b.SECRET"}},
        {"a code as a number", R"({"code": 48291377, "id": 3})", {"48291377"}},
        {"a form echoed back", "code=SECRET99&ssh_key=SECRETK&name=ann", {"SECRET99", "SECRETK"}},
        {"an HTML page", "<p>Write to <b>ops.SECRET@vpn.example</b></p>", {"ops.SECRET"}},
        {"an address across the cut",
         before1024 + " carol.SECRET@example.com and more",
         {"carol", "SECRET"}},
        {"a key across the cut",
         before1024 + R"(, "ssh_key": ")" + std::string(500, 'K'),
         {"KKKK"}},
        // Byte 1024 is the second one of an "é".
        {"two-byte characters across the cut",
         std::string(1023, 'q') + "\u00e9\u00e9\u00e9" + std::string(20000, 'z'),
         {"\u00e9"}},
        {"a long answer", R"({"message":")" + std::string(1500, 'm') + R"("})", {}},
    };
    core::TaskScope scope;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.answer("POST", "/api/admin/plans", Answer::text(422, row.answer));
        const Call create =
            ignoringResult([](const AdminApiService& a) { return a.createPlan(Json::object()); });
        // The row's call runs twice. This run gives the error text directly; the one spawned below
        // lets the failure reach the log, where the same text must appear.
        const std::string text = failureOf(create);
        const std::string prefix = "Request failed: ";
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
        // The limit counts bytes, not characters: 16 for the prefix, the quoted part of the
        // answer, and 3 for the ellipsis in UTF-8.
        EXPECT_LE(text.size(), prefix.size() + kLoggedAnswerBytes + std::string("…").size());
        // Fails if the cut split a character. With an explicit length, a zero byte inside the text
        // is rejected too.
        EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
        for (const std::string& hidden : row.hidden) {
            EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in " << text;
        }

        // Cleared after the first run, so that front() below is the line of the spawned call and
        // not one left by an earlier step or row.
        log.clear();
        scope.spawn(create(api));
        // Nobody awaits the spawned task, so the main loop has to run until its failure is logged.
        // Waiting here also keeps `create`, which the coroutine reads from, alive for that long.
        ASSERT_TRUE(test_service::runLoopUntil([&] { return !log.unmaskedLines().empty(); }));
        const std::string& line = log.unmaskedLines().front();
        // The line must begin with this text followed directly by a line break, so nothing more of
        // the answer can trail it on the first line. What comes after the break is not compared.
        EXPECT_EQ(line.rfind("ZONE_ERROR: " + text + "\n", 0), 0u) << line;
    }
    core::setZoneLogger({});
}

TEST_F(AdminApiServiceTest, PageAnswersAndTheServerListAreRead) {
    // The answer has no data, current_page or last_page. Missing fields must give an empty first
    // and only page instead of a decoding error.
    service.answer("GET", "/api/admin/audit-logs/paginate-last", Answer::json(200, {{"total", 0}}));
    const AdminPage bare = runTask(api.fetchAuditLogs(1));
    EXPECT_TRUE(bare.data.empty());
    EXPECT_EQ(bare.currentPage, 1);
    EXPECT_EQ(bare.lastPage, 1);

    service.answer(
        "GET", "/api/admin/plans",
        Answer::json(
            200, {{"data", {{{"id", 4}, {"key", "pro"}}}}, {"current_page", 2}, {"last_page", 5}}));
    const AdminPage plans = runTask(api.fetchPlans(2));
    EXPECT_EQ(plans.currentPage, 2);
    EXPECT_EQ(plans.lastPage, 5);
    // The size is asserted before the first element is read. Plans come back as JSON items and
    // need parsePlansPage, while fetchServers below returns records that are already decoded.
    ASSERT_EQ(parsePlansPage(plans).size(), 1u);
    EXPECT_EQ(parsePlansPage(plans)[0].key, "pro");

    service.answer(
        "GET", "/api/admin/servers",
        Answer::json(200, Json::array({{{"id", 1}, {"name", "a"}}, {{"id", 2}, {"name", "b"}}})));
    const auto servers = runTask(api.fetchServers());
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[1].name, "b");
}

}  // namespace
}  // namespace vorn::rest_testing
