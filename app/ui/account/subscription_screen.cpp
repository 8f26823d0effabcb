/*
 * Offers the plans on sale as cards and takes the user through buying one. _loadPlans() fills
 * cards_ after the first frame; a press on a card runs _startCheckout(), which has _openCheckout()
 * fetch a payment address, open it in the browser and start polling. _checkSubscription() then
 * asks the service repeatedly until the account has an active plan or the checks run out.
 * isCheckingOut_ spans this whole path, beyond the end of _startCheckout(). The views and cards
 * are drawn from the shared flags by refresh(), so a changed flag shows only after that call.
 */
#include "app/ui/account/subscription_screen.h"

#include <gtkmm/image.h>

#include <exception>
#include <utility>

#include "app/core/clock.h"
#include "app/core/errors.h"
#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/core/url_policy.h"
#include "app/core/waits.h"
#include "app/model/json_fields.h"
#include "app/platform/url_opener.h"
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

// Rethrowing is the way to learn the type behind an exception_ptr. `failure` must not be null, so
// callers test it first.
bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const core::Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

SubscriptionScreen::SubscriptionScreen(ScreenContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), titleBar_(*this, context.navigation) {
    auto* lock = Gtk::manage(new Gtk::Image("system-lock-screen-symbolic", Gtk::ICON_SIZE_DIALOG));
    lock->set_pixel_size(96);
    loginRequired_.set_line_wrap(true);
    loginRequired_.set_justify(Gtk::JUSTIFY_CENTER);
    loginRequired_.set_max_width_chars(40);
    signedOut_.pack_start(*lock, false, false);
    signedOut_.pack_start(loginRequired_, false, false);
    // Without a sign-in screen to open, no button is made, which is why refresh() tests
    // goToSignIn_ for null.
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
    // With no horizontal scrolling the column has to fit the window's width, so long texts wrap
    // and only the height scrolls.
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(kit::capWidth(column_, kMaximumContentWidth));

    views_.add(signedOut_, "signed-out");
    views_.add(loading_, "loading");
    views_.add(empty_, "empty");
    views_.add(scroller_, "plans");
    views_.set_vexpand(true);
    pack_start(titleBar_, false, false);
    pack_start(views_, true, true);

    // Signing in or out changes which view shows and what each card offers, and a new language
    // changes the texts. refresh() covers both.
    const auto rebuild = [this] { refresh(); };
    changes_.push_back(context_.state.auth->addListener(rebuild));
    changes_.push_back(theme::ThemeController::instance().locale().addListener(rebuild));
    // Comes before refresh(), because a Gtk::Stack does not switch to a child that is still
    // hidden.
    show_all();
    refresh();
    scope_.spawn(_afterFirstFrame());
}

// The timer's callback reaches scope_ through `this`, so the timer goes before any member is
// destroyed.
SubscriptionScreen::~SubscriptionScreen() {
    pollTimer_.reset();
}

core::Task<void> SubscriptionScreen::_afterFirstFrame() {
    co_await core::nextFrame();
    co_await _loadPlans();
}

core::Task<void> SubscriptionScreen::_loadPlans() {
    isLoadingPlans_ = true;
    refresh();
    ApiProvider& api = *context_.state.api;
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        // While another of its loads runs (the account page's, a refresh), the shared API state
        // skips a load and answers it with an empty list and no error, which would read as
        // "Failed to load plans".
        co_await api.whenIdle();
        std::vector<Plan> plans = co_await api.getPlans();
        const bool empty = plans.empty();
        // Runs for an empty list too: that drops the old cards, and refresh() then turns to the
        // empty view. New cards have no price or button text until the refresh() that ends the
        // load.
        showPlans(std::move(plans));
        if (empty && api.errorMessage()) {
            showMessage(*api.errorMessage());
        }
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await logFailure("_loadPlans", failure, std::move(stackTrace));
        showMessage(api.errorMessage().value_or(kit::texts().failedToLoadPlans()));
    }
    isLoadingPlans_ = false;
    refresh();
}

// Ends with isCheckingOut_ still true when the browser has opened; from then on
// _checkSubscription() clears it. A failure clears it here, so that the buttons can be pressed
// again. `priceId` is taken by value because the coroutine can outlive the card whose press handed
// over a reference.
core::Task<void> SubscriptionScreen::_startCheckout(std::string priceId) {
    if (isCheckingOut_) {
        co_return;
    }
    isCheckingOut_ = true;
    refresh();
    std::optional<std::string> failureMessage;
    // co_await is not allowed inside a catch block, so the exception is kept here and handled
    // after it.
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        std::optional<std::string> refusal = co_await _openCheckout(std::move(priceId));
        failureMessage = std::move(refusal);
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        // Cancellation is not a failed purchase: it is passed on without a log line or a message.
        if (isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        co_await logFailure("_startCheckout", failure, std::move(stackTrace));
        failureMessage =
            context_.state.api->errorMessage().value_or(kit::texts().couldNotLaunchCheckout());
    }
    if (failureMessage) {
        isCheckingOut_ = false;
        refresh();
        showMessage(*failureMessage);
    }
}

// Returns the message to show when the checkout could not start, or nothing once the browser has
// been opened and polling runs.
core::Task<std::optional<std::string>> SubscriptionScreen::_openCheckout(std::string priceId) {
    const auto& texts = kit::texts();
    const std::optional<std::string>& token = context_.state.auth->accessToken();
    if (!token || token->empty()) {
        co_return texts.notAuthenticated();
    }
    ApiProvider& api = *context_.state.api;
    const std::optional<Json> session = co_await api.createCheckoutSession(std::move(priceId));
    if (!session) {
        co_return api.errorMessage().value_or(texts.noCheckoutUrl());
    }
    std::string url;
    // An answer that is no object, lacks "url" or has it null leaves `url` empty, as does a blank
    // text after trimming. All of them end in the "no checkout URL" message below.
    if (session->is_object() && session->contains("url") && !session->at("url").is_null()) {
        url = core::trimmedText(json_fields::textForm(session->at("url")));
    }
    if (url.empty()) {
        co_return texts.noCheckoutUrl();
    }
    // A payment page must not travel in the clear, nor may the service make the app open a
    // local file or another program's scheme: only https (plain http for a server on this
    // machine) goes to the browser.
    if (!core::isHttpsOrLoopbackHttpUrl(url)) {
        co_return texts.couldNotLaunchCheckout();
    }
    const platform::UrlOpener opener;
    const bool opened = co_await opener.openUrl(url);
    if (!opened) {
        co_return texts.couldNotLaunchCheckout();
    }
    startPolling();
    co_return std::nullopt;
}

// Starting the count at zero gives every checkout its full number of checks. The spawn at the end
// makes the first check without waiting for a tick of the timer.
void SubscriptionScreen::startPolling() {
    pollTimer_.reset();
    pollAttempts_ = 0;
    pollTimer_ = std::make_unique<core::PeriodicTimer>(
        kPollPeriod, [this] { scope_.spawn(_checkSubscription()); });
    scope_.spawn(_checkSubscription());
}

// A tick that arrives while a check still waits for its answer is dropped before it is counted, so
// a slow answer costs one attempt however many periods it lasts. If kMaximumChecks were 3, checks
// 1 to 3 would ask the service, and the fourth call would stop the timer and release the buttons
// without asking.
core::Task<void> SubscriptionScreen::_checkSubscription() {
    if (isPollInFlight_) {
        co_return;
    }
    isPollInFlight_ = true;
    ++pollAttempts_;
    if (pollAttempts_ > kMaximumChecks) {
        pollTimer_.reset();
        isCheckingOut_ = false;
        isPollInFlight_ = false;
        refresh();
        co_return;
    }
    ApiProvider& api = *context_.state.api;
    std::exception_ptr failure;
    std::string stackTrace;
    bool activated = false;
    try {
        std::optional<User> user = co_await api.pollSubscription();
        // Any active subscription with a plan counts: the account is what was bought.
        activated = user && user->planId && user->subscription == "active";
        if (activated) {
            pollTimer_.reset();
            co_await context_.state.auth->setUserFromApiData(std::move(*user));
        } else if (pollAttempts_ == 1 && api.errorMessage()) {
            // Reported for the first check only; otherwise a lasting error would bring up a
            // message with every period.
            showMessage(*api.errorMessage());
        }
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        if (isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        // When pollSubscription() itself throws, the timer is still running, and a later tick asks
        // again.
        co_await logFailure("_checkSubscription", failure, std::move(stackTrace));
    }
    isPollInFlight_ = false;
    if (activated && !failure) {
        isCheckingOut_ = false;
        refresh();
        showMessage(kit::texts().subscriptionActivated());
        // Stays last, so that no member is used after the screen has been taken off the stack.
        close();
    }
}

void SubscriptionScreen::showMessage(const std::string& message) {
    if (context_.snackBar == nullptr || core::trimmedText(message).empty()) {
        return;
    }
    context_.snackBar->showMessage(message);
}

void SubscriptionScreen::close() {
    // The user may have opened another screen on top while the payment was pending; an
    // unconditional pop would close that one instead.
    if (context_.navigation != nullptr && &context_.navigation->top() == this) {
        context_.navigation->pop();
    }
}

// The cards belong to cards_, not to the column, so they are taken out of the column before
// clear() destroys them. The caller must run refresh() afterwards to fill in the new ones.
void SubscriptionScreen::showPlans(std::vector<Plan> plans) {
    for (const auto& card : cards_) {
        column_.remove(*card);
    }
    cards_.clear();
    for (Plan& plan : plans) {
        cards_.push_back(std::make_unique<PlanCard>(
            std::move(plan), [this](const std::string& id) { scope_.spawn(_startCheckout(id)); }));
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
    // The order of the tests matters. Signed out comes first, even during a load, and loading
    // comes before the empty test, so that a first load with no cards yet does not appear as a
    // failure.
    if (!auth.isAuthenticated()) {
        views_.set_visible_child(signedOut_);
    } else if (isLoadingPlans_) {
        loading_.start();
        views_.set_visible_child(loading_);
    } else if (cards_.empty()) {
        emptyMessage_.set_text(
            context_.state.api->errorMessage().value_or(texts.failedToLoadPlans()));
        views_.set_visible_child(empty_);
    } else {
        views_.set_visible_child(scroller_);
    }
    if (!isLoadingPlans_) {
        loading_.stop();
    }
    // One reading of the clock for all cards, so that they judge the subscription's end by the
    // same moment.
    const auto now = core::currentClock().wallNow();
    for (const auto& card : cards_) {
        card->update(auth.user(), isCheckingOut_, now);
    }
}

}  // namespace vorn::ui::account
