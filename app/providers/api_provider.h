#pragma once

// The data loading state: five calls of the user API behind one loading flag and one last-error
// text. Screens call an operation, wait for its result and read errorMessage() afterwards; they
// need not watch it. Every failure is logged, turned into the sentence the user sees and
// reported as the empty result, so no operation throws for a failed request.
//
// One flag for all five: while any operation is in flight, every call (the same or another)
// gives its empty result at once, sends nothing and leaves errorMessage() as it was.
//
// Each operation runs in this object's own task scope and reaches its end whoever awaited it: a
// screen that goes away meanwhile only stops receiving the result, and the flag always clears.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/change_notifier.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/json.h"
#include "app/model/plan.h"
#include "app/model/user.h"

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

    bool isLoading() const { return isLoading_; }
    // Completes once no operation is under way, at once when none is. A caller that needs an
    // answer rather than the empty result of a skipped operation awaits this first.
    core::Task<void> whenIdle();
    // The message of the last failed operation; nullopt once an operation begins or succeeds.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    // The plans in the order received; empty when busy or failed. One plan that cannot be read
    // fails the whole list.
    core::Task<std::vector<Plan>> getPlans();
    // The traffic statistics object as the service sent it; nullopt when busy or failed.
    core::Task<std::optional<Json>> fetchUsage();
    core::Task<std::optional<User>> fetchUser();
    // One request, the same as fetchUser; repeating it until a purchase shows is the caller's job.
    core::Task<std::optional<User>> pollSubscription();
    // The checkout session object, with the service's return pages for success and cancel.
    core::Task<std::optional<Json>> createCheckoutSession(std::string priceId);

  private:
    template <class T>
    core::Task<T> _guarded(std::string operation, T emptyResult, core::Task<T> work);
    core::Task<std::vector<Plan>> _loadPlans() const;
    core::Task<std::optional<User>> _loadUser() const;

    void _beginLoading();
    void _endLoading();

    std::shared_ptr<const ApiService> api_;
    std::shared_ptr<const NetworkService> network_;

    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;

    // Last, so the operations it runs end before anything they use goes away.
    core::TaskScope operations_;
};

}  // namespace vorn
