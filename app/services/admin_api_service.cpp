/*
 * Turns each admin operation into one authorized HTTP request and its JSON answer into a typed
 * record or page. A public method builds the path and body, a helper for the HTTP verb judges the
 * status and parses the answer, and _send passes the request through AuthService. Statuses that a
 * helper does not accept become an AdminRequestError built by requestError. Page answers are cut
 * to the requested size before their rows are read. The methods are const and keep nothing between
 * calls.
 */
#include "app/services/admin_api_service.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>

#include "app/core/gobject_ptr.h"
#include "app/core/settings.h"
#include "app/model/record_format_error.h"
#include "app/services/service_json.h"
#include "app/utils/log_redaction.h"

namespace vorn {
namespace {

// The fixed page sizes go both into the request and into the cut of the answer. The two uses must
// agree, or rows that were asked for would be dropped.
constexpr std::int64_t kDevicesPerPage = 10;
constexpr std::int64_t kAuditLogsPerPage = 20;

std::string decimal(std::int64_t number) {
    return std::to_string(number);
}

// Escapes reserved characters and the bytes of non-ASCII text, so that a search for "a&b c"
// travels as "a%26b%20c" and its "&" does not start a new query parameter.
std::string percentEncoded(const std::string& text) {
    core::GCharPtr escaped(g_uri_escape_string(text.c_str(), nullptr, FALSE));
    return escaped.get();
}

// The query of the users, devices and plans lists, in the order the service expects it.
std::string sortedListQuery(std::int64_t page, std::int64_t pageSize, const std::string& search) {
    // Page 2 of 10 with the search "a b" gives
    // "?page=2&pageSize=10&search=a%20b&sortBy=id&sortDir=desc". The search must arrive here
    // unescaped, or its percent signs would be escaped a second time.
    return "?page=" + decimal(page) + "&pageSize=" + decimal(pageSize) +
           "&search=" + percentEncoded(search) + "&sortBy=id&sortDir=desc";
}

// The test for writes and deletes; the two GET helpers accept nothing but 200.
bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// The answer's "data" cut to the page size asked for before any item is read: a service that
// sends more still gets one page of rows built.
AdminPage pageOfAtMost(Json answer, std::int64_t pageSize) {
    // A negative size is raised to 0 first. Cast directly, -1 would become the largest size_t and
    // the cut would never happen.
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(pageSize, 0));
    if (answer.is_object()) {
        const auto data = answer.find("data");
        // Only an oversized array is touched. A missing "data" or one of another type is left as
        // it is for adminPageFromJson to judge.
        if (data != answer.end() && data->is_array() && data->size() > size) {
            // Keeps the first rows in the order they were sent: with a size of 10 and 25 rows,
            // rows 10 to 24 are erased.
            data->erase(data->begin() + static_cast<std::ptrdiff_t>(size), data->end());
        }
    }
    return adminPageFromJson(answer);
}

// Builds two texts from one answer: the body as loggableAnswer gives it for the log, and a
// readable message for the administrator. The second falls back from the message in the JSON to a
// plain text body and then to the status, so a 502 with an HTML page is shown as "Request failed:
// HTTP 502".
AdminRequestError requestError(const char* prefix, const platform::HttpResponse& response) {
    const std::string logged = loggableAnswer(response.body);
    std::string message;
    try {
        message = _extractMessage(parseJson(response.body), "");
    } catch (const JsonSyntaxError&) {
        // Plain words are said as they are; a page of markup says nothing to a person.
        if (!logged.empty() && logged.front() != '<') {
            // Taken from the loggable text, not from the raw body, so what is shown has gone
            // through the same treatment as what is logged.
            message = logged;
        }
    }
    const std::string statusText = "HTTP " + std::to_string(response.statusCode);
    return AdminRequestError(prefix + logged, prefix + (message.empty() ? statusText : message));
}

}  // namespace

AdminApiService::AdminApiService(std::shared_ptr<const AuthService> auth,
                                 std::shared_ptr<platform::HttpClient> http,
                                 std::chrono::milliseconds timeLimit)
    : auth_(std::move(auth)), http_(std::move(http)), timeLimit_(timeLimit) {}

// Common path of all requests. A null http_ is resolved here for each request, not once in the
// constructor.
core::Task<platform::HttpResponse> AdminApiService::_send(std::string method,
                                                          std::string pathAndQuery,
                                                          std::optional<Json> body) const {
    std::optional<std::string> text;
    // The `{}` that GET and DELETE pass is an empty optional, so they send no body at all.
    // Json::object() is different: it is a value and is sent as "{}".
    if (body) {
        text = jsonText(*body);
    }
    // Not a coroutine: the task it returns owns its own copies.
    AuthService::Sender send = [http = http_ ? http_ : platform::httpClientForCurrentContext(),
                                limit = timeLimit_, method = std::move(method),
                                uri = core::appSettings().apiBaseUrl + pathAndQuery,
                                text](platform::HttpHeaders headers) {
        // Method, address and body are copied on each call, so the same sender can run again with
        // other headers. Only the headers are moved, since every call receives its own.
        return http->send({method, uri, std::move(headers), text}, limit);
    };
    platform::HttpResponse response = co_await auth_->sendAuthorized(std::move(send));
    co_return response;
}

core::Task<Json> AdminApiService::_getPaginated(std::string pathAndQuery) const {
    platform::HttpResponse response = co_await _send("GET", std::move(pathAndQuery), {});
    // Any other status is an error here, even another 2xx, because a page is expected in the body.
    if (response.statusCode != 200) {
        throw requestError("Request failed: ", response);
    }
    // The page reader refuses anything but an object.
    co_return parseJson(response.body);
}

core::Task<Json> AdminApiService::_getList(std::string path) const {
    platform::HttpResponse response = co_await _send("GET", std::move(path), {});
    if (response.statusCode != 200) {
        throw requestError("Request failed: ", response);
    }
    Json answer = parseJson(response.body);
    // An object has a size as well: without this check fetchServers would take its member count
    // for a number of servers and then index it by position.
    if (!answer.is_array()) {
        throw RecordFormatError("AdminVpnServer list", "(answer)", "an array");
    }
    co_return answer;
}

core::Task<Json> AdminApiService::_post(std::string path, Json body) const {
    platform::HttpResponse response = co_await _send("POST", std::move(path), std::move(body));
    if (!isSuccess(response.statusCode)) {
        throw requestError("Request failed: ", response);
    }
    // The body must be JSON even when the caller has no use for it. If it does not parse, this
    // throws although the service has already reported success, so an exception from here does not
    // prove that nothing was changed.
    co_return parseJson(response.body);
}

core::Task<Json> AdminApiService::_put(std::string path, Json body) const {
    platform::HttpResponse response = co_await _send("PUT", std::move(path), std::move(body));
    if (!isSuccess(response.statusCode)) {
        throw requestError("Request failed: ", response);
    }
    co_return parseJson(response.body);
}

// Reads the body only to build an error, so an empty answer such as a 204 is a success.
core::Task<void> AdminApiService::_delete(std::string path) const {
    platform::HttpResponse response = co_await _send("DELETE", std::move(path), {});
    if (!isSuccess(response.statusCode)) {
        throw requestError("Delete failed: ", response);
    }
}

core::Task<AdminPage> AdminApiService::fetchUsers(std::int64_t page, std::int64_t pageSize,
                                                  std::string search) const {
    Json answer =
        co_await _getPaginated("/api/admin/users" + sortedListQuery(page, pageSize, search));
    co_return pageOfAtMost(std::move(answer), pageSize);
}

core::Task<AdminUser> AdminApiService::createUser(Json body) const {
    Json answer = co_await _post("/api/admin/users", std::move(body));
    co_return adminUserFromJson(answer);
}

// The request names no target state, so the new one has to be read from the returned user.
core::Task<AdminUser> AdminApiService::toggleUserActive(std::int64_t userId) const {
    Json answer =
        co_await _post("/api/admin/users/" + decimal(userId) + "/toggle-active", Json::object());
    co_return adminUserFromJson(answer);
}

core::Task<void> AdminApiService::assignPlanToUser(std::int64_t userId, std::int64_t planId,
                                                   std::string notes) const {
    // A braced list of key and value pairs becomes a JSON object. The status is always "active";
    // callers choose only the plan and the notes.
    Json body = {{"plan_id", planId}, {"status", "active"}, {"notes", std::move(notes)}};
    // The answer is dropped, but _post has still checked its status and parsed it.
    co_await _post("/api/admin/users/" + decimal(userId) + "/assign-plan", std::move(body));
}

core::Task<AdminPage> AdminApiService::fetchDevices(std::int64_t page, std::string search) const {
    Json answer = co_await _getPaginated("/api/admin/devices" +
                                         sortedListQuery(page, kDevicesPerPage, search));
    co_return pageOfAtMost(std::move(answer), kDevicesPerPage);
}

core::Task<AdminDevice> AdminApiService::createDevice(Json body) const {
    Json answer = co_await _post("/api/admin/devices", std::move(body));
    co_return adminDeviceFromJson(answer);
}

// The id goes into the path only. The body is sent as the caller built it, with no check of its
// fields here.
core::Task<AdminDevice> AdminApiService::updateDevice(std::int64_t deviceId, Json body) const {
    Json answer = co_await _put("/api/admin/devices/" + decimal(deviceId), std::move(body));
    co_return adminDeviceFromJson(answer);
}

core::Task<void> AdminApiService::deleteDevice(std::int64_t deviceId) const {
    // Returns the task of _delete without being a coroutine itself. The path is passed by value,
    // so the task does not depend on anything local to this call.
    return _delete("/api/admin/devices/" + decimal(deviceId));
}

core::Task<AdminDevice> AdminApiService::resetDeviceTraffic(std::int64_t deviceId) const {
    Json answer = co_await _post("/api/admin/devices/" + decimal(deviceId) + "/reset-traffic",
                                 Json::object());
    co_return adminDeviceFromJson(answer);
}

core::Task<AdminDevice> AdminApiService::attachUserToDevice(std::int64_t deviceId,
                                                            std::int64_t userId) const {
    // Both pairs of braces are needed: the outer one makes this an object such as {"user_id": 7},
    // while a single pair would give the array ["user_id", 7].
    Json body = {{"user_id", userId}};
    Json answer =
        co_await _post("/api/admin/devices/" + decimal(deviceId) + "/attach-user", std::move(body));
    co_return adminDeviceFromJson(answer);
}

core::Task<AdminDevice> AdminApiService::detachUserFromDevice(std::int64_t deviceId) const {
    Json answer =
        co_await _post("/api/admin/devices/" + decimal(deviceId) + "/detach-user", Json::object());
    co_return adminDeviceFromJson(answer);
}

core::Task<std::vector<AdminVpnServer>> AdminApiService::fetchServers() const {
    Json answer = co_await _getList("/api/admin/servers");
    std::vector<AdminVpnServer> servers;
    // Limits how many records are built: an answer with 1200 entries yields the first 500, and the
    // rest are not read, whatever they contain.
    const std::size_t kept = std::min(answer.size(), kMaxServers);
    servers.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        // If one record is refused by the reader, the exception ends the whole fetch; no partial
        // list is returned.
        servers.push_back(adminVpnServerFromJson(answer[i]));
    }
    co_return servers;
}

core::Task<AdminVpnServer> AdminApiService::createServer(Json body) const {
    Json answer = co_await _post("/api/admin/servers", std::move(body));
    co_return adminVpnServerFromJson(answer);
}

core::Task<AdminVpnServer> AdminApiService::updateServer(std::int64_t serverId, Json body) const {
    Json answer = co_await _put("/api/admin/servers/" + decimal(serverId), std::move(body));
    co_return adminVpnServerFromJson(answer);
}

core::Task<void> AdminApiService::deleteServer(std::int64_t serverId) const {
    return _delete("/api/admin/servers/" + decimal(serverId));
}

core::Task<AdminPage> AdminApiService::fetchPlans(std::int64_t page, std::int64_t pageSize,
                                                  std::string search) const {
    // The same pageSize goes into the query and into the cut below, so a caller's own size is kept
    // on both sides.
    Json answer =
        co_await _getPaginated("/api/admin/plans" + sortedListQuery(page, pageSize, search));
    co_return pageOfAtMost(std::move(answer), pageSize);
}

core::Task<AdminPlan> AdminApiService::createPlan(Json body) const {
    Json answer = co_await _post("/api/admin/plans", std::move(body));
    co_return adminPlanFromJson(answer);
}

core::Task<AdminPlan> AdminApiService::updatePlan(std::int64_t planId, Json body) const {
    Json answer = co_await _put("/api/admin/plans/" + decimal(planId), std::move(body));
    co_return adminPlanFromJson(answer);
}

core::Task<void> AdminApiService::deletePlan(std::int64_t planId) const {
    return _delete("/api/admin/plans/" + decimal(planId));
}

core::Task<AdminPage> AdminApiService::fetchAuditLogs(std::int64_t page) const {
    // This endpoint has its own parameter names and takes no search or sorting, so sortedListQuery
    // does not fit. Page 3 is asked for as "?per_page=20&page=3".
    Json answer = co_await _getPaginated("/api/admin/audit-logs/paginate-last?per_page=" +
                                         decimal(kAuditLogsPerPage) + "&page=" + decimal(page));
    co_return pageOfAtMost(std::move(answer), kAuditLogsPerPage);
}

}  // namespace vorn
