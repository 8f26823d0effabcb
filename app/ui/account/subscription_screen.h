#pragma once

// The plans on sale (ApiProvider's plans), and buying one through the screen's own
// CheckoutProvider: once the account shows the purchase, the screen says so and closes. Closing
// the screen stops the checks: nothing runs on in the background.
//
// Signed out, the screen only offers the way to the sign-in page.
#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/core/timer.h"
#include "app/model/plan.h"
#include "app/providers/checkout_provider.h"
#include "app/ui/account/plan_card.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/page.h"

namespace vorn::ui::account {

class SubscriptionScreen : public kit::Page {
  public:
    static constexpr std::chrono::seconds kPollPeriod = CheckoutProvider::kPollPeriod;
    static constexpr int kMaximumChecks = CheckoutProvider::kMaximumChecks;

    explicit SubscriptionScreen(ScreenContext& context);
    ~SubscriptionScreen() override;

    // The view in front: "signed-out", "loading", "empty" (no plans to show) or "plans".
    std::string view() const;
    // Null while the app has no sign-in page.
    Gtk::Button* goToSignInButton() { return goToSignIn_; }
    Gtk::Button& tryAgainButton() { return tryAgain_; }
    std::string emptyMessage() const { return emptyMessage_; }
    const std::vector<std::unique_ptr<PlanCard>>& planCards() const { return cards_; }

    bool isLoadingPlans() const { return isLoadingPlans_; }
    bool isCheckingOut() const { return checkout_.isCheckingOut(); }
    // While the account checks after a purchase run.
    bool isPolling() const { return checkout_.isPolling(); }
    int pollAttempts() const { return checkout_.pollAttempts(); }

  private:
    core::Task<void> _afterFirstFrame();
    core::Task<void> _loadPlans();
    core::Task<void> _startCheckout(std::string priceId);

    void showMessage(const std::string& message);
    void close();
    void showPlans(const std::vector<Plan>& plans);
    void refresh();

    ScreenContext& context_;
    // Until the first load of the plans has ended.
    bool isLoadingPlans_ = true;
    CheckoutProvider checkout_;

    Gtk::Button* goToSignIn_ = nullptr;
    std::string emptyMessage_;
    Gtk::Button tryAgain_;
    std::vector<std::unique_ptr<PlanCard>> cards_;
    std::vector<core::Subscription> changes_;
    // Last: the checks end before the widgets they update.
    core::TaskScope scope_;
};

}  // namespace vorn::ui::account
