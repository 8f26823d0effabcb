#pragma once

// The client of the service's admin REST API, used only by the admin console. Unlike the user
// API it retries nothing and maps no error for the user: a failure is an AdminRequestError
// quoting the service's answer, a transport failure the HTTP client's own error (a time-out
// core::TimeoutError), an answer of the wrong shape the record readers' error. A 401 ends the
// stored session when the shared refresh cannot renew it (AuthService::sendAuthorized).
//
// Nothing the service sends can make the console build more than it asked for: a page holds at
// most the page size of the request, the server list at most kMaxServers, every request has the
// REST calls' time limit, and an error quotes at most kLoggedAnswerBytes of the answer with the
// users' codes and addresses and the servers' SSH credentials masked (the guarded zone logs it).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/task.h"
#include "app/model/admin_device.h"
#include "app/model/admin_page.h"
#include "app/model/admin_plan.h"
#include "app/model/admin_user.h"
#include "app/model/admin_vpn_server.h"
#include "app/model/json.h"
#include "app/platform/http_client.h"
#include "app/services/api_client.h"
#include "app/services/auth_service.h"

namespace vorn {

// "Request failed: " or, for a DELETE, "Delete failed: ", followed by the response body as
// loggableAnswer() gives it; that is what the log keeps. `shown` is what the administrator reads:
// the same start, then the message of the service's answer (never its JSON), or its HTTP status
// when it has none.
class AdminRequestError : public std::runtime_error {
  public:
    AdminRequestError(const std::string& logged, std::string shown)
        : std::runtime_error(logged), shown_(std::move(shown)) {}
    const std::string& shown() const { return shown_; }

  private:
    std::string shown_;
};

class AdminApiService {
  public:
    // The same limit as every other REST call.
    static constexpr std::chrono::milliseconds kTimeLimit = ApiClient::kTimeLimit;
    // The rows the servers tab shows at most: its list is not paged.
    static constexpr std::size_t kMaxServers = 500;

    // Every admin page builds its own service over an AuthService of its own; they share the
    // session through the secure store. Without `http`, each request uses the client injected
    // for the current context, else a new plain one.
    explicit AdminApiService(
        std::shared_ptr<const AuthService> auth = std::make_shared<const AuthService>(),
        std::shared_ptr<platform::HttpClient> http = nullptr,
        std::chrono::milliseconds timeLimit = kTimeLimit);

    core::Task<AdminPage> fetchUsers(std::int64_t page, std::int64_t pageSize = 10,
                                     std::string search = {}) const;
    core::Task<AdminUser> createUser(Json body) const;
    core::Task<AdminUser> toggleUserActive(std::int64_t userId) const;
    core::Task<void> assignPlanToUser(std::int64_t userId, std::int64_t planId,
                                      std::string notes) const;

    // Always 10 per page.
    core::Task<AdminPage> fetchDevices(std::int64_t page, std::string search) const;
    core::Task<AdminDevice> createDevice(Json body) const;
    core::Task<AdminDevice> updateDevice(std::int64_t deviceId, Json body) const;
    core::Task<void> deleteDevice(std::int64_t deviceId) const;
    core::Task<AdminDevice> resetDeviceTraffic(std::int64_t deviceId) const;
    core::Task<AdminDevice> attachUserToDevice(std::int64_t deviceId, std::int64_t userId) const;
    core::Task<AdminDevice> detachUserFromDevice(std::int64_t deviceId) const;

    // The whole list, up to kMaxServers: the answer is a bare JSON array, not a page.
    core::Task<std::vector<AdminVpnServer>> fetchServers() const;
    core::Task<AdminVpnServer> createServer(Json body) const;
    core::Task<AdminVpnServer> updateServer(std::int64_t serverId, Json body) const;
    core::Task<void> deleteServer(std::int64_t serverId) const;

    core::Task<AdminPage> fetchPlans(std::int64_t page = 1, std::int64_t pageSize = 10,
                                     std::string search = {}) const;
    core::Task<AdminPlan> createPlan(Json body) const;
    core::Task<AdminPlan> updatePlan(std::int64_t planId, Json body) const;
    core::Task<void> deletePlan(std::int64_t planId) const;

    // 20 entries per page, newest first.
    core::Task<AdminPage> fetchAuditLogs(std::int64_t page) const;

  private:
    // Sends the request and applies the 401 rule; the status is left to the caller.
    core::Task<platform::HttpResponse> _send(std::string method, std::string pathAndQuery,
                                             std::optional<Json> body) const;
    // GET answered 200 with a JSON object.
    core::Task<Json> _getPaginated(std::string pathAndQuery) const;
    // GET answered 200 with a JSON array.
    core::Task<Json> _getList(std::string path) const;
    // A 2xx answer with a JSON object.
    core::Task<Json> _post(std::string path, Json body) const;
    core::Task<Json> _put(std::string path, Json body) const;
    // Any 2xx; the body is not read.
    core::Task<void> _delete(std::string path) const;

    std::shared_ptr<const AuthService> auth_;
    std::shared_ptr<platform::HttpClient> http_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace vorn
