/*
 * Fetches the account's subscription entries, parses each JSON item and publishes the list to
 * listeners. Public calls go through loading_, which runs the private load. That load raises the
 * busy flag, awaits the fetch, then either replaces the list or sets an error message, and lowers
 * the flag again with a second notification.
 */
#include "app/providers/subscription_history_provider.h"

#include <utility>

#include "app/core/guarded_zone.h"
#include "app/model/json.h"
#include "app/providers/failure_report.h"
#include "app/services/api_service.h"
#include "app/services/network_service.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {

SubscriptionHistoryProvider::SubscriptionHistoryProvider()
    : SubscriptionHistoryProvider(std::make_shared<const ApiService>(),
                                  NetworkService::standard()) {}

SubscriptionHistoryProvider::SubscriptionHistoryProvider(
    std::shared_ptr<const ApiService> api, std::shared_ptr<const NetworkService> network)
    : api_(std::move(api)), network_(std::move(network)) {}

SubscriptionHistoryProvider::~SubscriptionHistoryProvider() = default;

core::Task<void> SubscriptionHistoryProvider::loadHistory() {
    return loading_.run([this] { return _loadHistory(); });
}

core::Task<std::vector<UserSubscription>> SubscriptionHistoryProvider::_fetchEntries() const {
    const std::vector<Json> items = co_await api_->fetchSubscriptionHistory();
    std::vector<UserSubscription> entries;
    entries.reserve(items.size());
    for (const Json& item : items) {
        // The exception is carried out of the handler because co_await is not allowed inside a
        // catch block, and the log write must be awaited.
        std::exception_ptr failure;
        std::string stackTrace;
        try {
            entries.push_back(userSubscriptionFromJson(item));
        } catch (...) {
            failure = std::current_exception();
            stackTrace = core::currentStackTrace();
        }
        if (failure) {
            std::string line =
                "SubscriptionHistoryProvider.loadHistory failed to parse one subscription item: " +
                describeFailure(failure, stackTrace);
            co_await AppLogger::log(std::move(line));
            // Rethrowing drops the entries parsed so far: if the third of five items is bad, the
            // caller gets the failure and no partial list.
            std::rethrow_exception(failure);
        }
    }
    co_return entries;
}

core::Task<void> SubscriptionHistoryProvider::_loadHistory() {
    isLoading_ = true;
    errorMessage_.reset();
    notifyListeners();
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        std::vector<UserSubscription> entries = co_await _fetchEntries();
        // Reached only once the whole answer has been parsed, so history_ goes from one complete
        // list to another.
        history_ = std::move(entries);
        errorMessage_.reset();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        try {
            errorMessage_ = co_await reportFailure("SubscriptionHistoryProvider", "loadHistory",
                                                   failure, std::move(stackTrace), network_);
        } catch (...) {
            // Reporting the failure has itself failed. Without this reset isLoading() would stay
            // true after the load had ended.
            isLoading_ = false;
            notifyListeners();
            throw;
        }
    }
    isLoading_ = false;
    notifyListeners();
}

}  // namespace vorn
