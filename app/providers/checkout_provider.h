#pragma once

// Buying a plan: a checkout session at the service, its payment page opened in the user's
// browser, then a check of the account at once and every kPollPeriod, at most kMaximumChecks
// times, until it shows an active subscription with a plan. The payment itself never passes
// through the app. One purchase at a time.
//
// It belongs to the screen that sells the plans: destroying it stops the checks, so nothing runs
// on in the background. Each check joins the account refresh of ApiProvider.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/core/change_notifier.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/core/timer.h"

namespace vorn {

class ApiProvider;
class AuthProvider;

// Why a purchase ended before its payment page opened. `serviceMessage` is the mapped message of
// a failed service call, which the user sees in place of the reason's own text.
struct CheckoutStop {
    enum class Reason { notAuthenticated, noCheckoutUrl, couldNotLaunch };
    Reason reason;
    std::optional<std::string> serviceMessage;

    bool operator==(const CheckoutStop&) const = default;
};

class CheckoutProvider : public core::ChangeNotifier {
  public:
    static constexpr std::chrono::seconds kPollPeriod{3};
    static constexpr int kMaximumChecks = 100;

    // True when a browser was started for the URL.
    using OpenUrl = std::function<core::Task<bool>(std::string url)>;

    // The desktop's browser (openInBrowser).
    CheckoutProvider(ApiProvider& api, AuthProvider& auth);
    CheckoutProvider(ApiProvider& api, AuthProvider& auth, OpenUrl openUrl);
    ~CheckoutProvider();
    CheckoutProvider(const CheckoutProvider&) = delete;
    CheckoutProvider& operator=(const CheckoutProvider&) = delete;

    // From the start of a purchase until it stops early, is confirmed or runs out of checks.
    bool isCheckingOut() const { return isCheckingOut_; }
    // While the account checks run.
    bool isPolling() const { return pollTimer_ != nullptr; }
    int pollAttempts() const { return pollAttempts_; }

    // Starts a purchase of the plan with `priceId`. Gives why it stopped early, or nullopt once
    // the payment page is open and the checks run (and when a purchase was already under way).
    core::Task<std::optional<CheckoutStop>> start(std::string priceId);

    // The account shows an active subscription; the current user has been replaced by it.
    [[nodiscard]] core::Subscription onActivated(std::function<void()> listener) {
        return activated_.subscribe(std::move(listener));
    }
    // The first check failed with this message; later failed checks are silent.
    [[nodiscard]] core::Subscription onFirstCheckFailed(std::function<void(std::string)> listener) {
        return firstCheckFailed_.subscribe(std::move(listener));
    }

  private:
    core::Task<std::optional<CheckoutStop>> _start(std::string priceId);
    core::Task<std::optional<CheckoutStop>> _openCheckout(std::string priceId);
    core::Task<void> _checkSubscription();
    void startPolling();
    void endAttempt();

    ApiProvider& api_;
    AuthProvider& auth_;
    OpenUrl openUrl_;

    bool isCheckingOut_ = false;
    bool isCheckInFlight_ = false;
    int pollAttempts_ = 0;
    std::unique_ptr<core::PeriodicTimer> pollTimer_;
    core::Signal<> activated_;
    core::Signal<std::string> firstCheckFailed_;

    // Last: the checks end before the state they update.
    core::TaskScope scope_;
};

}  // namespace vorn
