/*
 * Shows the plans on sale and follows a purchase from the press of a button to the closing of the
 * screen. Changes of sign-in, checkout or language lead to refresh(), which picks the view from
 * the present state and updates the cards. Loads and purchases run as coroutines in scope_. A load
 * that succeeds replaces the cards, and one that throws leaves the old ones in place. A purchase
 * reports back either as a stop with a reason or through the activation callback.
 */
#include "app/ui/account/subscription_screen.h"

#include <exception>
#include <utility>

#include "app/core/clock.h"
#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/core/waits.h"
#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/width_cap.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn::ui::account {
namespace {

// The same words in every language.
constexpr char kTryAgain[] = "Try again";

// The failure and the trace are taken by value, so the coroutine holds them while it waits for the
// log. The operation is a bare pointer and has to stay valid that long, as a string literal does.
core::Task<void> logFailure(const char* operation, std::exception_ptr failure,
                            std::string stackTrace) {
    co_await AppLogger::log(
        operationFailedLine("SubscriptionScreen", operation, failure, stackTrace));
}

std::string stopText(CheckoutStop::Reason reason) {
    const auto& texts = kit::texts();
    switch (reason) {
        case CheckoutStop::Reason::notAuthenticated:
            return texts.notAuthenticated();
        case CheckoutStop::Reason::noCheckoutUrl:
            return texts.noCheckoutUrl();
        // Leaves for the return below the switch, which also gives a result for a value outside
        // the enumerators.
        case CheckoutStop::Reason::couldNotLaunch:
            break;
    }
    return texts.couldNotLaunchCheckout();
}

}  // namespace

SubscriptionScreen::SubscriptionScreen(ScreenContext& context)
    : kit::Page(context.navigation, kit::kListWidth),
      context_(context),
      checkout_(*context.state.api, *context.state.auth) {
    kit::StatusPage& signedOut = emptyState("system-lock-screen-symbolic");
    if (context_.signInScreen) {
        goToSignIn_ = Gtk::manage(new Gtk::Button());
        goToSignIn_->get_style_context()->add_class("suggested-action");
        goToSignIn_->signal_clicked().connect(
            [this] { context_.navigation.push(context_.signInScreen()); });
        signedOut.setChild(*goToSignIn_);
    }

    tryAgain_.set_label(kTryAgain);
    tryAgain_.signal_clicked().connect([this] { scope_.spawn(_loadPlans()); });
    errorState().setChild(tryAgain_);

    content().set_spacing(12);
    content().set_margin_top(16);
    content().set_margin_bottom(24);
    content().set_margin_start(16);
    content().set_margin_end(16);

    // The listeners capture this. changes_ is declared after checkout_ and cards_, so it is
    // destroyed before them.
    const auto rebuild = [this] { refresh(); };
    changes_.push_back(context_.state.auth->addListener(rebuild));
    changes_.push_back(checkout_.addListener(rebuild));
    changes_.push_back(
        checkout_.onFirstCheckFailed([this](const std::string& message) { showMessage(message); }));
    changes_.push_back(checkout_.onActivated([this] {
        showMessage(kit::texts().subscriptionActivated());
        close();
    }));
    changes_.push_back(theme::ThemeController::instance().locale().addListener(rebuild));
    show_all();
    // isLoadingPlans_ starts as true, so a signed-in user sees the loading view here and not the
    // error view that an empty card list would bring.
    refresh();
    scope_.spawn(_afterFirstFrame());
}

SubscriptionScreen::~SubscriptionScreen() = default;

core::Task<void> SubscriptionScreen::_afterFirstFrame() {
    co_await core::nextFrame();
    co_await _loadPlans();
}

core::Task<void> SubscriptionScreen::_loadPlans() {
    isLoadingPlans_ = true;
    refresh();
    DataHolder<std::vector<Plan>>& plans = context_.state.api->plans();
    // co_await is not allowed inside a catch handler, so the handler stores the exception and its
    // trace, and the logging waits until after it.
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await plans.load();
        showPlans(plans.value());
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await logFailure("_loadPlans", failure, std::move(stackTrace));
        // Without plans the page itself says what went wrong; one message is enough.
        if (!cards_.empty()) {
            showMessage(plans.error().value_or(kit::texts().failedToLoadPlans()));
        }
    }
    // Reached after a failed load too, because the exception was caught above; a flag left set
    // would hold the page in the loading view.
    isLoadingPlans_ = false;
    refresh();
}

// The coroutine owns its copy of the identifier, since a plan load may replace the card it came
// from while the checkout is awaited.
core::Task<void> SubscriptionScreen::_startCheckout(std::string priceId) {
    const std::optional<CheckoutStop> stop = co_await checkout_.start(std::move(priceId));
    if (stop) {
        showMessage(stop->serviceMessage.value_or(stopText(stop->reason)));
    }
}

// The words differ from the state names: State::empty is the signed-out view, while State::error
// is the one called "empty".
std::string SubscriptionScreen::view() const {
    switch (state()) {
        case State::empty:
            return "signed-out";
        case State::loading:
            return "loading";
        case State::error:
            return "empty";
        case State::content:
            break;
    }
    return "plans";
}

void SubscriptionScreen::showMessage(const std::string& message) {
    if (core::trimmedText(message).empty()) {
        return;
    }
    context_.snackBar.showMessage(message);
}

void SubscriptionScreen::close() {
    // With another page on top, such as the sign-in page, a pop would remove that page and not
    // this one.
    if (&context_.navigation.top() == this) {
        context_.navigation.pop();
    }
}

void SubscriptionScreen::showPlans(const std::vector<Plan>& plans) {
    // The cards belong to cards_, so they leave the container before clear() destroys them. The
    // new ones stay without price and button text until the refresh() that ends _loadPlans().
    for (const auto& card : cards_) {
        content().remove(*card);
    }
    cards_.clear();
    for (const Plan& plan : plans) {
        cards_.push_back(std::make_unique<PlanCard>(
            plan, [this](const std::string& id) { scope_.spawn(_startCheckout(id)); }));
        content().pack_start(*cards_.back(), false, false);
    }
}

void SubscriptionScreen::refresh() {
    const auto& texts = kit::texts();
    setTitle(texts.upgradeSubscribeTitle());
    emptyState("").setDescription(texts.loginRequiredForSubscription());
    if (goToSignIn_ != nullptr) {
        goToSignIn_->set_label(texts.goToSignIn());
    }
    const AuthProvider& auth = *context_.state.auth;
    // The order ranks the views: signed out wins over a running load, and a running load hides
    // cards that are already there.
    if (!auth.isAuthenticated()) {
        showState(State::empty);
    } else if (isLoadingPlans_) {
        showState(State::loading);
    } else if (cards_.empty()) {
        emptyMessage_ = context_.state.api->plans().error().value_or(texts.failedToLoadPlans());
        errorState().setTitle(texts.failedToLoadPlans());
        // When the message is the title's own sentence the description is left blank, so it does
        // not appear twice.
        errorState().setDescription(emptyMessage_ == texts.failedToLoadPlans() ? std::string()
                                                                               : emptyMessage_);
        showState(State::error);
    } else {
        showState(State::content);
    }
    // One time serves the whole pass, so two cards cannot disagree about whether a subscription
    // has ended.
    const auto now = core::currentClock().wallNow();
    for (const auto& card : cards_) {
        card->update(auth.user(), checkout_.isCheckingOut(), now);
    }
}

}  // namespace vorn::ui::account
