#pragma once

// The account's past and present subscriptions, in the order the service sent them. Only the
// account page asks for them. A load asked for while one runs joins it; a failed load
// (one entry that cannot be read fails it whole) keeps the old list and leaves the user-facing
// message in errorMessage(). The list outlives sign-out, so a later visit shows it until its own
// load ends.
//
// Loads run in this object's own shared operation and reach their end whoever awaited them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/change_notifier.h"
#include "app/core/shared_operation.h"
#include "app/core/task.h"
#include "app/model/user_subscription.h"

namespace vorn {

class ApiService;
class NetworkService;

class SubscriptionHistoryProvider : public core::ChangeNotifier {
  public:
    // Its own ApiService over its own ApiClient and a default HTTP client, and the standard
    // internet check.
    SubscriptionHistoryProvider();
    SubscriptionHistoryProvider(std::shared_ptr<const ApiService> api,
                                std::shared_ptr<const NetworkService> network);
    ~SubscriptionHistoryProvider();
    SubscriptionHistoryProvider(const SubscriptionHistoryProvider&) = delete;
    SubscriptionHistoryProvider& operator=(const SubscriptionHistoryProvider&) = delete;

    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::vector<UserSubscription>& history() const { return history_; }

    // Never fails for a failed request (see errorMessage()); only a failure of the logging or
    // the error mapping themselves comes through.
    core::Task<void> loadHistory();

  private:
    core::Task<void> _loadHistory();
    core::Task<std::vector<UserSubscription>> _fetchEntries() const;

    std::shared_ptr<const ApiService> api_;
    std::shared_ptr<const NetworkService> network_;

    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::vector<UserSubscription> history_;

    // Last, so the load it runs ends before anything it uses goes away.
    core::SharedOperation<void> loading_;
};

}  // namespace vorn
