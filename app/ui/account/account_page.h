#pragma once

// The signed-in user's account: who they are, the account's and this device's traffic, the
// current plan with the way to a better one, the subscription dates and the subscription history.
// It loads once after its first frame, and again on "Refresh" (the frame's button, F5 or Ctrl+R:
// a pull gesture is not how a desktop list is refreshed). Each card shows its own spinner and its
// own error, so one failed load leaves the others' figures on show. The device's figures, which the
// main page reloads every few seconds, show the spinner only for their first load here.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/plan.h"
#include "app/model/user.h"
#include "app/ui/account/section_card.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/page.h"

namespace vorn::ui::account {

class AccountPage : public kit::Page {
  public:
    explicit AccountPage(ScreenContext& context);

    // The plan shown as current: the plan whose id is the user's plan id, else the plan whose
    // key is that id written as a decimal number.
    static std::optional<Plan> resolveCurrentPlan(const std::optional<User>& user,
                                                  const std::vector<Plan>& plans);

    Gtk::Button& upgradeButton() { return upgrade_; }
    Gtk::Widget& header() { return header_; }
    SectionCard& personalInformation() { return personal_; }
    SectionCard& accountUsage() { return accountUsage_; }
    SectionCard& deviceUsage() { return deviceUsage_; }
    SectionCard& currentPlan() { return currentPlan_; }
    SectionCard& subscriptionDates() { return dates_; }
    SectionCard& subscriptionHistory() { return history_; }
    // Loads in flight that the page started; 0 once a load has ended.
    int loadsRunning() const { return loadsRunning_; }

    // Loads everything again, as "Refresh" does.
    void reload();

  private:
    core::Task<void> _afterFirstFrame();
    core::Task<void> _loadPage();
    core::Task<void> _loadPlans();

    void refresh();
    void showHeader(const std::optional<User>& user, const std::optional<Plan>& plan);
    void showPersonalInformation(const std::optional<User>& user);
    void showAccountUsage();
    void showDeviceUsage();
    void showCurrentPlan(const std::optional<User>& user, const std::optional<Plan>& plan);
    void showSubscriptionDates(const std::optional<User>& user);
    void showSubscriptionHistory();

    ScreenContext& context_;
    // A failure of the plan load itself (its log or error mapping), not of the request.
    std::optional<std::string> plansError_;
    int loadsRunning_ = 0;
    // The device card: a load was seen running, one has ended since, and the error that load
    // left (shown on until the next one ends).
    bool deviceLoadSeen_ = false;
    bool deviceLoadEnded_ = false;
    std::optional<std::string> deviceUsageError_;

    Gtk::Box header_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label name_;
    Gtk::Label email_;
    Gtk::Box chips_{Gtk::ORIENTATION_HORIZONTAL, 8};
    SectionCard personal_;
    SectionCard accountUsage_;
    SectionCard deviceUsage_;
    SectionCard currentPlan_;
    Gtk::Box planRows_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Button upgrade_;
    Gtk::Label upgradeLabel_;
    Gtk::Label plansErrorLabel_;
    SectionCard dates_;
    SectionCard history_;
    std::vector<core::Subscription> changes_;
    // Last: the loads end before the widgets they update.
    core::TaskScope scope_;
};

}  // namespace vorn::ui::account
