#pragma once

// The client of the user API's endpoints (everything but authentication) and the keeper of the
// selected server. Every request carries the headers of the shared AuthService, so it may
// refresh the session first; a 401 from any endpoint is answered as AuthService::sendAuthorized
// says (the shared refresh, then once more, and only then the end of the session). Answers
// are JSON objects (lists hold objects) with their keys in the order received.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/task.h"
#include "app/model/json.h"
#include "app/model/vpn_server.h"
#include "app/platform/secure_store.h"
#include "app/services/api_client.h"
#include "app/services/auth_service.h"

namespace vorn {

class ApiService {
  public:
    // Secure key store entry of the selected server; it survives sign-out.
    static constexpr char kServerKey[] = "server";

    // Every ApiService builds its own ApiClient; all of them share one AuthService.
    explicit ApiService(std::shared_ptr<const ApiClient> client = std::make_shared<ApiClient>(),
                        std::shared_ptr<const AuthService> auth = authService(),
                        std::shared_ptr<platform::SecureStore> store =
                            std::make_shared<platform::ChannelSecureStore>());

    // The AuthService shared by every ApiService, made on first use and kept for the run.
    static std::shared_ptr<const AuthService> authService();

    core::Task<std::vector<Json>> fetchServers() const;
    core::Task<Json> fetchUser() const;
    core::Task<Json> fetchTrafficStats() const;
    core::Task<Json> fetchUserUsageTotal() const;
    core::Task<std::vector<Json>> fetchSubscriptionHistory() const;
    core::Task<std::vector<Json>> fetchPlans() const;
    // Blank addresses are left out of the request.
    core::Task<Json> createCheckoutSession(std::string priceId, std::string cancelUrl,
                                           std::string successUrl) const;
    core::Task<Json> fetchAccessStatus(std::string deviceUid, std::int64_t serverId) const;
    core::Task<Json> registerDevice(std::string deviceUid, std::string source) const;
    core::Task<Json> fetchDeviceUsage(std::string deviceUid) const;

    // Throws ApiException(unknown, "Failed to save the selected server.") when it cannot save.
    core::Task<void> setServer(VpnServer server) const;
    // Bad stored data is removed and gives nullopt; a failing store still fails.
    core::Task<std::optional<VpnServer>> getServer() const;

  private:
    struct ListShape;

    // GET without a body, POST with one.
    core::Task<platform::HttpResponse> _send(std::string path, std::optional<Json> body) const;
    core::Task<Json> _objectCall(std::string path, std::optional<Json> body,
                                 std::vector<int> successStatuses, std::string fallback) const;
    core::Task<std::vector<Json>> _listCall(std::string path, const ListShape& shape) const;

    std::shared_ptr<const ApiClient> client_;
    std::shared_ptr<const AuthService> auth_;
    std::shared_ptr<platform::SecureStore> store_;
};

}  // namespace vorn
