/*
 * Draws one plan and works out what its button offers. The constructor builds the widgets and sets
 * the name, while update() fills in what depends on the user, a running purchase, the time or the
 * language. It takes the plan's standing for that user first, and the texts and the button's state
 * follow from it. A new card has no price or button text until update() has run. A press hands the
 * price identifier to the callback and changes nothing on the card itself.
 */
#include "app/ui/account/plan_card.h"

#include <utility>

#include "app/core/text.h"
#include "app/ui/account/account_formats.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui::account {

// activeCurrent implies current, and current implies a user with a plan id, so the order of the
// tests keeps an absent user from being dereferenced. A user whose paid plan has run out gets
// current without activeCurrent, which puts the plan on sale again.
PlanStanding PlanStanding::of(const Plan& plan, const std::optional<User>& user,
                              std::chrono::system_clock::time_point now) {
    PlanStanding standing;
    standing.free = plan.priceCents == 0;
    standing.current = user && user->planId && plan.id == user->planId;
    standing.activeCurrent = standing.current && user->subscription == "active" &&
                             liesAfter(user->subscriptionEndsAt, now);
    return standing;
}

PlanCard::PlanCard(Plan plan, std::function<void(const std::string&)> buy)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), plan_(std::move(plan)) {
    get_style_context()->add_class("plan-card");
    name_.set_text(plan_.name);
    name_.get_style_context()->add_class("plan-name");
    name_.set_xalign(0.0F);
    name_.set_line_wrap(true);
    price_.get_style_context()->add_class("plan-price");
    price_.set_valign(Gtk::ALIGN_START);
    titleRow_.pack_start(name_, true, true);
    titleRow_.pack_end(price_, false, false);
    description_.set_xalign(0.0F);
    description_.set_line_wrap(true);
    activeUntil_.set_xalign(0.0F);
    activeUntil_.get_style_context()->add_class("plan-active-until");
    // Keeps the show_all() below from revealing an empty line; update() decides when it shows, as
    // it does for the spinner and the button's label.
    activeUntil_.set_no_show_all(true);

    spinner_.set_size_request(16, 16);
    spinner_.set_no_show_all(true);
    buttonLabel_.set_no_show_all(true);
    buttonFace_.pack_start(buttonLabel_, true, true);
    buttonFace_.pack_start(spinner_, true, true);
    button_.add(buttonFace_);
    button_.set_halign(Gtk::ALIGN_END);
    button_.signal_clicked().connect([this, buy = std::move(buy)] { buy(plan_.stripePriceId); });

    pack_start(titleRow_, false, false);
    pack_start(description_, false, false);
    pack_start(activeUntil_, false, false);
    pack_start(button_, false, false);
    show_all();
}

void PlanCard::update(const std::optional<User>& user, bool isCheckingOut,
                      std::chrono::system_clock::time_point now) {
    const auto& texts = kit::texts();
    const PlanStanding standing = PlanStanding::of(plan_, user, now);
    // The dollar sign whatever the plan's currency: the service sells in dollars.
    price_.set_text(standing.free ? texts.free()
                                  : "$" + centsAsUnits(plan_.priceCents) + " / " + plan_.interval);
    description_.set_text(standing.free ? texts.freeTierDescription()
                                        : texts.premiumPlanDescription());
    // The dereference leans on activeCurrent, which is false without a user.
    const std::optional<std::string> endDate =
        standing.activeCurrent ? localDate(*user->subscriptionEndsAt) : std::nullopt;
    activeUntil_.set_text(endDate ? texts.activeUntil() + ": " + core::leftToRight(*endDate) : "");
    activeUntil_.set_visible(endDate.has_value());

    std::string label = texts.upgrade();
    // Tested before free because the user's own free plan meets both conditions and must read
    // "Current Plan".
    if (standing.ownedAlready()) {
        label = texts.currentPlan();
    } else if (standing.free) {
        label = texts.current();
    }
    buttonLabel_.set_text(label);
    buttonLabel_.set_visible(!isCheckingOut);
    spinner_.set_visible(isCheckingOut);
    spinner_.property_active() = isCheckingOut;
    // The spinner has no words of its own: the button keeps its text's name for screen readers.
    button_.get_accessible()->set_name(label);
    const bool pressable = !isCheckingOut && !standing.ownedAlready();
    button_.set_sensitive(pressable);
    // Only a button that buys something stands out: "Current" on a free plan that is not the
    // account's may be pressed too, but it sells nothing.
    if (pressable && !standing.free) {
        button_.get_style_context()->add_class("suggested-action");
    } else {
        // The button outlives many updates and would otherwise keep the class after its plan was
        // bought.
        button_.get_style_context()->remove_class("suggested-action");
    }
}

std::string PlanCard::activeUntilText() const {
    return activeUntil_.get_visible() ? std::string(activeUntil_.get_text()) : std::string();
}

}  // namespace vorn::ui::account
