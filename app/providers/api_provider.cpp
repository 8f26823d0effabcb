/*
 * Connects three data holders to the service API and runs checkouts beside them. Each holder gets
 * a closure that fetches and converts its data and another that leads to settled, the one place
 * that changes errorMessage_ and notifies listeners. The fetch coroutines let their exceptions out
 * to the holder. A checkout has no holder, so it catches, reports and counts by itself.
 */
#include "app/providers/api_provider.h"

#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/providers/failure_report.h"
#include "app/services/api_service.h"
#include "app/services/network_service.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {

ApiProvider::ApiProvider()
    : ApiProvider(std::make_shared<const ApiService>(), NetworkService::standard()) {}

// The holders take the member network_, since the parameter has been moved from by then; this
// relies on network_ being declared before them. Their closures capture this, so the object must
// stay at its address.
ApiProvider::ApiProvider(std::shared_ptr<const ApiService> api,
                         std::shared_ptr<const NetworkService> network)
    : api_(std::move(api)),
      network_(std::move(network)),
      plans_(
          "ApiProvider", "getPlans", [this] { return _fetchPlans(); }, network_,
          [this](const std::optional<std::string>& error) { settled(error); }),
      account_(
          "ApiProvider", "fetchUser", [this] { return _fetchUser(); }, network_,
          [this](const std::optional<std::string>& error) { settled(error); }),
      trafficStats_(
          "ApiProvider", "fetchUsage", [this] { return _fetchStats(); }, network_,
          [this](const std::optional<std::string>& error) { settled(error); }) {}

ApiProvider::~ApiProvider() = default;

// An empty error clears the message, so a success also wipes the failure left by a different
// operation.
void ApiProvider::settled(const std::optional<std::string>& error) {
    errorMessage_ = error;
    notifyListeners();
}

// Checkouts are counted, not flagged, because they may overlap: with two under way, the end of the
// first takes the count from 2 to 1 and this stays true.
bool ApiProvider::isLoading() const {
    return plans_.isLoading() || account_.isLoading() || trafficStats_.isLoading() ||
           checkoutsInFlight_ > 0;
}

// Converted anew on each call, so the result follows the held statistics without a second copy to
// keep in step.
std::optional<TrafficUsage> ApiProvider::trafficUsage() const {
    const std::optional<Json>& stats = trafficStats_.value();
    if (!stats) {
        return std::nullopt;
    }
    return trafficUsageFromJson(*stats);
}

core::Task<std::vector<Plan>> ApiProvider::_fetchPlans() const {
    const std::vector<Json> items = co_await api_->fetchPlans();
    std::vector<Plan> plans;
    plans.reserve(items.size());
    for (const Json& item : items) {
        // The exception is carried out of the handler because co_await is not allowed inside a
        // catch block and the log call has to be awaited.
        std::exception_ptr failure;
        std::string stackTrace;
        try {
            plans.push_back(planFromJson(item));
        } catch (...) {
            failure = std::current_exception();
            stackTrace = core::currentStackTrace();
        }
        if (failure) {
            // No partial list: one bad plan fails the whole call.
            std::string line = "ApiProvider.getPlans: failed to parse one plan: " +
                               describeFailure(failure, stackTrace);
            co_await AppLogger::log(std::move(line));
            // The original exception goes on to the caller. If the third of five items is bad, the
            // two plans already read are dropped and the last two items are never looked at.
            std::rethrow_exception(failure);
        }
    }
    co_return plans;
}

core::Task<std::optional<User>> ApiProvider::_fetchUser() const {
    const Json answer = co_await api_->fetchUser();
    co_return userFromJson(answer);
}

core::Task<std::optional<Json>> ApiProvider::_fetchStats() const {
    Json stats = co_await api_->fetchTrafficStats();
    co_return stats;
}

core::Task<std::optional<User>> ApiProvider::fetchUser() {
    co_await account_.load();
    co_return account_.value();
}

core::Task<std::optional<Json>> ApiProvider::fetchUsage() {
    co_await trafficStats_.load();
    co_return trafficStats_.value();
}

core::Task<std::optional<Json>> ApiProvider::createCheckoutSession(std::string priceId) {
    // The price id moves into the inner coroutine's own parameter, so it outlives the caller's
    // string.
    return operations_.runToEnd(_createCheckoutSession(std::move(priceId)));
}

core::Task<std::optional<Json>> ApiProvider::_createCheckoutSession(std::string priceId) {
    // Each purchase is a session of its own: nothing to join, nothing to hold.
    ++checkoutsInFlight_;
    // Comes after the count went up, so listeners notified here already see isLoading() as true
    // and the previous message gone.
    settled(std::nullopt);
    const std::string& base = core::appSettings().apiBaseUrl;
    std::optional<Json> session;
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        Json created = co_await api_->createCheckoutSession(
            std::move(priceId), base + kPaymentCancelPath, base + kPaymentSuccessPath);
        session = std::move(created);
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    std::optional<std::string> message;
    if (failure) {
        try {
            std::string mapped = co_await reportFailure("ApiProvider", "createCheckoutSession",
                                                        failure, std::move(stackTrace), network_);
            message = std::move(mapped);
        } catch (...) {
            // Reporting can itself throw. Without giving the count back here, isLoading() would
            // stay true for good.
            --checkoutsInFlight_;
            settled(std::nullopt);
            throw;
        }
    }
    // Lowered before settled, so that listeners see this checkout as ended together with its
    // message. After a reported failure the session is still empty, and that is what the caller
    // gets.
    --checkoutsInFlight_;
    settled(message);
    co_return session;
}

}  // namespace vorn
