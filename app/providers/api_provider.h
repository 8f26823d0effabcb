#pragma once

// The data loading state: the plans on sale, the account record and the traffic statistics of the
// user API, each held in a DataHolder (value, isLoading, error) that screens read and watch, and
// the creation of a checkout session. Every failure is logged and turned into the sentence the
// user sees; no operation throws for a failed request.
//
// A load asked for while the same load runs joins it (one request, every caller gets its
// answer); different loads run side by side. errorMessage() is the message of whichever load or
// checkout session ended last, for callers that read it after awaiting their own.
//
// Each operation reaches its end whoever awaited it: a screen that goes away meanwhile only
// stops receiving the result.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/change_notifier.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/json.h"
#include "app/model/plan.h"
#include "app/model/traffic_usage.h"
#include "app/model/user.h"
#include "app/providers/data_holder.h"

namespace vorn {

class ApiService;
class NetworkService;

class ApiProvider : public core::ChangeNotifier {
  public:
    // Checkout return pages under the service base URL.
    static constexpr char kPaymentSuccessPath[] = "/payment-success";
    static constexpr char kPaymentCancelPath[] = "/payment-cancel";

    // Its own ApiService over its own ApiClient (the HTTP client injected for the current
    // context, else a plain one), and the standard internet check.
    ApiProvider();
    ApiProvider(std::shared_ptr<const ApiService> api,
                std::shared_ptr<const NetworkService> network);
    ~ApiProvider();
    ApiProvider(const ApiProvider&) = delete;
    ApiProvider& operator=(const ApiProvider&) = delete;

    // The plans in the order received; empty before the first load and after a failed one. One
    // plan that cannot be read fails the whole list.
    DataHolder<std::vector<Plan>>& plans() { return plans_; }
    // The account record (GET /api/me): the account refresh, also the check after a purchase.
    DataHolder<std::optional<User>>& account() { return account_; }
    // The traffic statistics object as the service sent it.
    DataHolder<std::optional<Json>>& trafficStats() { return trafficStats_; }
    // The held statistics read as used traffic and limit; nullopt when none are held.
    std::optional<TrafficUsage> trafficUsage() const;

    // While any load or checkout session is under way.
    bool isLoading() const;
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    // Loads the account (joining a load in flight) and gives it; nullopt when it failed.
    core::Task<std::optional<User>> fetchUser();
    // Loads the statistics (joining a load in flight) and gives them; nullopt when it failed.
    core::Task<std::optional<Json>> fetchUsage();
    // The checkout session object, with the service's return pages for success and cancel;
    // nullopt when it failed.
    core::Task<std::optional<Json>> createCheckoutSession(std::string priceId);

  private:
    core::Task<std::vector<Plan>> _fetchPlans() const;
    core::Task<std::optional<User>> _fetchUser() const;
    core::Task<std::optional<Json>> _fetchStats() const;
    core::Task<std::optional<Json>> _createCheckoutSession(std::string priceId);
    void settled(const std::optional<std::string>& error);

    std::shared_ptr<const ApiService> api_;
    std::shared_ptr<const NetworkService> network_;

    std::optional<std::string> errorMessage_;
    int checkoutsInFlight_ = 0;

    DataHolder<std::vector<Plan>> plans_;
    DataHolder<std::optional<User>> account_;
    DataHolder<std::optional<Json>> trafficStats_;
    // Last, so the operations it runs end before anything they use goes away.
    core::TaskScope operations_;
};

}  // namespace vorn
