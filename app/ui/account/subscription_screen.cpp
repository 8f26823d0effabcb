#include "app/ui/account/subscription_screen.h"

#include <gtkmm/image.h>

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

constexpr int kMaximumContentWidth = 720;

// The same words in every language.
constexpr char kTryAgain[] = "Try again";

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
        case CheckoutStop::Reason::couldNotLaunch:
            break;
    }
    return texts.couldNotLaunchCheckout();
}

}  // namespace

SubscriptionScreen::SubscriptionScreen(ScreenContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      checkout_(*context.state.api, *context.state.auth),
      titleBar_(*this, context.navigation) {
    auto* lock = Gtk::manage(new Gtk::Image("system-lock-screen-symbolic", Gtk::ICON_SIZE_DIALOG));
    lock->set_pixel_size(96);
    loginRequired_.set_line_wrap(true);
    loginRequired_.set_justify(Gtk::JUSTIFY_CENTER);
    loginRequired_.set_max_width_chars(40);
    signedOut_.pack_start(*lock, false, false);
    signedOut_.pack_start(loginRequired_, false, false);
    if (context_.signInScreen) {
        goToSignIn_ = Gtk::manage(new Gtk::Button());
        goToSignIn_->get_style_context()->add_class("suggested-action");
        goToSignIn_->set_halign(Gtk::ALIGN_CENTER);
        goToSignIn_->signal_clicked().connect(
            [this] { context_.navigation->push(context_.signInScreen()); });
        signedOut_.pack_start(*goToSignIn_, false, false);
    }
    signedOut_.set_valign(Gtk::ALIGN_CENTER);
    signedOut_.set_margin_start(24);
    signedOut_.set_margin_end(24);

    loading_.set_halign(Gtk::ALIGN_CENTER);
    loading_.set_valign(Gtk::ALIGN_CENTER);
    loading_.set_size_request(32, 32);

    emptyMessage_.set_line_wrap(true);
    emptyMessage_.set_justify(Gtk::JUSTIFY_CENTER);
    emptyMessage_.get_style_context()->add_class("section-error");
    tryAgain_.set_label(kTryAgain);
    tryAgain_.set_halign(Gtk::ALIGN_CENTER);
    tryAgain_.signal_clicked().connect([this] { scope_.spawn(_loadPlans()); });
    empty_.pack_start(emptyMessage_, false, false);
    empty_.pack_start(tryAgain_, false, false);
    empty_.set_valign(Gtk::ALIGN_CENTER);
    empty_.set_margin_start(24);
    empty_.set_margin_end(24);

    column_.set_margin_top(16);
    column_.set_margin_bottom(24);
    column_.set_margin_start(16);
    column_.set_margin_end(16);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(kit::capWidth(column_, kMaximumContentWidth));

    views_.add(signedOut_, "signed-out");
    views_.add(loading_, "loading");
    views_.add(empty_, "empty");
    views_.add(scroller_, "plans");
    views_.set_vexpand(true);
    pack_start(titleBar_, false, false);
    pack_start(views_, true, true);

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
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await plans.load();
        showPlans(plans.value());
        if (plans.value().empty() && plans.error()) {
            showMessage(*plans.error());
        }
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await logFailure("_loadPlans", failure, std::move(stackTrace));
        showMessage(plans.error().value_or(kit::texts().failedToLoadPlans()));
    }
    isLoadingPlans_ = false;
    refresh();
}

core::Task<void> SubscriptionScreen::_startCheckout(std::string priceId) {
    const std::optional<CheckoutStop> stop = co_await checkout_.start(std::move(priceId));
    if (stop) {
        showMessage(stop->serviceMessage.value_or(stopText(stop->reason)));
    }
}

void SubscriptionScreen::showMessage(const std::string& message) {
    if (context_.snackBar == nullptr || core::trimmedText(message).empty()) {
        return;
    }
    context_.snackBar->showMessage(message);
}

void SubscriptionScreen::close() {
    if (context_.navigation != nullptr && &context_.navigation->top() == this) {
        context_.navigation->pop();
    }
}

void SubscriptionScreen::showPlans(const std::vector<Plan>& plans) {
    for (const auto& card : cards_) {
        column_.remove(*card);
    }
    cards_.clear();
    for (const Plan& plan : plans) {
        cards_.push_back(std::make_unique<PlanCard>(
            plan, [this](const std::string& id) { scope_.spawn(_startCheckout(id)); }));
        column_.pack_start(*cards_.back(), false, false);
    }
}

void SubscriptionScreen::refresh() {
    const auto& texts = kit::texts();
    titleBar_.setTitle(texts.upgradeSubscribeTitle());
    loginRequired_.set_text(texts.loginRequiredForSubscription());
    if (goToSignIn_ != nullptr) {
        goToSignIn_->set_label(texts.goToSignIn());
    }
    const AuthProvider& auth = *context_.state.auth;
    if (!auth.isAuthenticated()) {
        views_.set_visible_child(signedOut_);
    } else if (isLoadingPlans_) {
        loading_.start();
        views_.set_visible_child(loading_);
    } else if (cards_.empty()) {
        emptyMessage_.set_text(
            context_.state.api->plans().error().value_or(texts.failedToLoadPlans()));
        views_.set_visible_child(empty_);
    } else {
        views_.set_visible_child(scroller_);
    }
    if (!isLoadingPlans_) {
        loading_.stop();
    }
    const auto now = core::currentClock().wallNow();
    for (const auto& card : cards_) {
        card->update(auth.user(), checkout_.isCheckingOut(), now);
    }
}

}  // namespace vorn::ui::account
