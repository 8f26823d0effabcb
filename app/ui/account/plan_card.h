#pragma once

// One plan on sale: its name with the price at the trailing end, what it offers, until when it
// runs when it is the user's active plan, and the button that buys it. The button says what a
// press would do: "Upgrade", or "Current" / "Current Plan" where there is nothing better to buy;
// while a purchase runs every plan's button shows a spinner and waits.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/model/plan.h"
#include "app/model/user.h"

namespace vorn::ui::account {

// What a plan is to the signed-in user.
struct PlanStanding {
    bool free = false;
    // The user's plan.
    bool current = false;
    // The user's plan, with an active subscription that has not ended yet.
    bool activeCurrent = false;

    static PlanStanding of(const Plan& plan, const std::optional<User>& user,
                           std::chrono::system_clock::time_point now);
    // Nothing to buy: the running plan, or the free plan the user already has.
    bool ownedAlready() const { return activeCurrent || (free && current); }
};

class PlanCard : public Gtk::Box {
  public:
    // `buy` gets the plan's price identifier.
    PlanCard(Plan plan, std::function<void(const std::string&)> buy);

    void update(const std::optional<User>& user, bool isCheckingOut,
                std::chrono::system_clock::time_point now);

    const Plan& plan() const { return plan_; }
    Gtk::Button& button() { return button_; }
    // The button's text, also while its spinner shows.
    std::string buttonText() const { return buttonLabel_.get_text(); }
    bool busy() const { return spinner_.get_visible(); }
    std::string priceText() const { return price_.get_text(); }
    std::string descriptionText() const { return description_.get_text(); }
    // Empty while the card has no "Active until" line.
    std::string activeUntilText() const;

  private:
    Plan plan_;
    Gtk::Box titleRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label name_;
    Gtk::Label price_;
    Gtk::Label description_;
    Gtk::Label activeUntil_;
    Gtk::Button button_;
    Gtk::Box buttonFace_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label buttonLabel_;
    Gtk::Spinner spinner_;
};

}  // namespace vorn::ui::account
