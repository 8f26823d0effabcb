#pragma once

// The demo service's behaviour: the VPN service's user, admin and checkout endpoints over
// in-memory records that start from a seed. Every request is answered at once; nothing is kept
// beyond the process.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/json.h"
#include "demo_service/seed.h"
#include "tests/support/answer.h"
#include "tests/support/recorded_request.h"

namespace vorn::demo {

using test_service::Answer;
using test_service::RecordedRequest;

class DemoApi {
  public:
    // `baseUrl` is where the service is reached; checkout URLs are built from it.
    DemoApi(Seed seed, std::string baseUrl);

    Answer respond(const RecordedRequest& request);

  private:
    struct Call {
        const RecordedRequest& raw;
        std::vector<std::string> segments;  // the path split at "/", empty parts dropped
        Json body;                          // an object; {} when the request had none
        Json* user = nullptr;               // the bearer's account, when the token is known
    };
    struct CheckoutSession {
        std::int64_t userId = 0;
        std::int64_t planId = 0;
        std::string successUrl;
        std::string cancelUrl;
        bool settled = false;
    };

    // Account endpoints, signed in or not.
    Answer _route(Call& call);
    Answer _login(const Call& call);
    Answer _loginByCode(const Call& call);
    Answer _signup(const Call& call);
    Answer _refresh(const Call& call);
    Answer _authAnswer(const Json& user, unsigned status = 200);

    // Signed-in user endpoints.
    Answer _userRoute(Call& call);
    Answer _usageTotal(const Json& user) const;
    Answer _accessStatus(const Call& call) const;
    Answer _registerDevice(const Call& call);
    Answer _deviceUsage(const Call& call) const;
    Answer _createCheckout(const Call& call);

    // The payment pages a checkout URL leads to (HTML, for the browser).
    Answer _checkoutRoute(const Call& call);
    void _activatePlan(Json& user, const Json& plan, const std::string& paymentType,
                       const std::string& notes);

    // Administrator endpoints under /api/admin.
    Answer _adminRoute(Call& call);
    Answer _adminUsers(Call& call);
    Answer _adminDevices(Call& call);
    Answer _adminRecords(Call& call, Json& items, std::int64_t& nextId, const char* type);
    Answer _adminAuditLogs(const Call& call) const;
    void _audit(const Call& call, const char* action, const char* type, std::int64_t id,
                const Json& oldValues, const Json& newValues);
    Json _adminUser(const Json& user) const;
    Json _deviceWithOwner(Json device) const;

    Json* _userById(std::int64_t id);
    const Json* _userById(std::int64_t id) const;

    Seed data_;
    std::string baseUrl_;
    std::map<std::string, std::int64_t> accessTokens_;
    std::map<std::string, std::int64_t> refreshTokens_;
    std::map<std::string, CheckoutSession> checkouts_;
    std::int64_t nextUserId_ = 1;
    std::int64_t nextServerId_ = 1;
    std::int64_t nextPlanId_ = 1;
    std::int64_t nextDeviceId_ = 1;
    std::int64_t nextAuditId_ = 1;
    std::int64_t nextHistoryId_ = 1;
};

}  // namespace vorn::demo
