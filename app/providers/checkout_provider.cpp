/*
 * Runs one purchase from the checkout session to the activated account. _start holds the
 * isCheckingOut_ flag and turns failures into a CheckoutStop, while _openCheckout gets the payment
 * URL, opens it and starts the polling. After that _checkSubscription, spawned at once and by each
 * timer tick, owns the end of the attempt: it clears the flag on activation or when the checks run
 * out.
 */
#include "app/providers/checkout_provider.h"

#include <exception>
#include <utility>

#include "app/core/errors.h"
#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/core/url_policy.h"
#include "app/model/json_fields.h"
#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/browser_link.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {
namespace {

// The log lines keep the names they have always had, so searches in old logs still find them.
core::Task<void> logFailure(const char* operation, std::exception_ptr failure,
                            std::string stackTrace) {
    co_await AppLogger::log(
        operationFailedLine("SubscriptionScreen", operation, failure, stackTrace));
}

}  // namespace

CheckoutProvider::CheckoutProvider(ApiProvider& api, AuthProvider& auth)
    : CheckoutProvider(api, auth, openInBrowser) {}

CheckoutProvider::CheckoutProvider(ApiProvider& api, AuthProvider& auth, OpenUrl openUrl)
    : api_(api), auth_(auth), openUrl_(std::move(openUrl)) {}

CheckoutProvider::~CheckoutProvider() {
    // scope_ is declared last and so destroyed before pollTimer_. Stopping the timer here keeps a
    // tick from spawning a check into a scope that is already gone.
    pollTimer_.reset();
}

core::Task<std::optional<CheckoutStop>> CheckoutProvider::start(std::string priceId) {
    return scope_.runToEnd(_start(std::move(priceId)));
}

core::Task<std::optional<CheckoutStop>> CheckoutProvider::_start(std::string priceId) {
    if (isCheckingOut_) {
        co_return std::nullopt;
    }
    isCheckingOut_ = true;
    notifyListeners();
    std::optional<CheckoutStop> stop;
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        std::optional<CheckoutStop> opened = co_await _openCheckout(std::move(priceId));
        stop = std::move(opened);
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        // A cancellation is passed on to whoever awaits, neither logged nor shown as a failed
        // launch.
        if (core::isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        co_await logFailure("_startCheckout", failure, std::move(stackTrace));
        stop = CheckoutStop{CheckoutStop::Reason::couldNotLaunch, api_.errorMessage()};
    }
    // Without a stop the flag stays set, since the purchase goes on in the polling.
    if (stop) {
        endAttempt();
    }
    co_return stop;
}

core::Task<std::optional<CheckoutStop>> CheckoutProvider::_openCheckout(std::string priceId) {
    using Reason = CheckoutStop::Reason;
    // This refers to the provider's own field, which a sign-out can reset, so it is read only
    // before the first co_await.
    const std::optional<std::string>& token = auth_.accessToken();
    if (!token || token->empty()) {
        co_return CheckoutStop{Reason::notAuthenticated, std::nullopt};
    }
    const std::optional<Json> session = co_await api_.createCheckoutSession(std::move(priceId));
    if (!session) {
        co_return CheckoutStop{Reason::noCheckoutUrl, api_.errorMessage()};
    }
    std::string url;
    // A missing, null or blank url all leave the text empty and end in noCheckoutUrl below, with
    // no service message because the call itself succeeded.
    if (session->is_object() && session->contains("url") && !session->at("url").is_null()) {
        url = core::trimmedText(json_fields::textForm(session->at("url")));
    }
    if (url.empty()) {
        co_return CheckoutStop{Reason::noCheckoutUrl, std::nullopt};
    }
    // A payment page must not travel in the clear, nor may the service make the app open a
    // local file or another program's scheme: only https (plain http for a server on this
    // machine) goes to the browser (security rule 3).
    if (!core::isHttpsOrLoopbackHttpUrl(url)) {
        co_return CheckoutStop{Reason::couldNotLaunch, std::nullopt};
    }
    core::Task<bool> opening = openUrl_(std::move(url));
    const bool opened = co_await std::move(opening);
    if (!opened) {
        co_return CheckoutStop{Reason::couldNotLaunch, std::nullopt};
    }
    startPolling();
    co_return std::nullopt;
}

void CheckoutProvider::startPolling() {
    pollTimer_.reset();
    // The count restarts before the first check is spawned, because the check numbered 1 is the
    // one that may report its failure.
    pollAttempts_ = 0;
    // The check spawned below does not wait for a period. With none skipped, check 1 runs at 0 s
    // and check 100 at 297 s; the tick at 300 s makes the count 101 and ends the attempt without a
    // request.
    pollTimer_ = std::make_unique<core::PeriodicTimer>(
        kPollPeriod, [this] { scope_.spawn(_checkSubscription()); });
    scope_.spawn(_checkSubscription());
}

void CheckoutProvider::endAttempt() {
    isCheckingOut_ = false;
    notifyListeners();
}

core::Task<void> CheckoutProvider::_checkSubscription() {
    // A tick while the last check waits for its answer is skipped and not counted.
    if (isCheckInFlight_) {
        co_return;
    }
    isCheckInFlight_ = true;
    ++pollAttempts_;
    if (pollAttempts_ > kMaximumChecks) {
        pollTimer_.reset();
        isCheckInFlight_ = false;
        endAttempt();
        co_return;
    }
    notifyListeners();
    std::exception_ptr failure;
    std::string stackTrace;
    bool activated = false;
    try {
        std::optional<User> user = co_await api_.fetchUser();
        // Any active subscription with a plan counts: the account is what was bought.
        activated = user && user->planId && user->subscription == "active";
        if (activated) {
            // The timer stops before the account is stored, so no further tick arrives during that
            // wait.
            pollTimer_.reset();
            co_await auth_.setUserFromApiData(std::move(*user));
        } else if (pollAttempts_ == 1 && api_.account().error()) {
            firstCheckFailed_.emit(*api_.account().error());
        }
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        if (core::isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        co_await logFailure("_checkSubscription", failure, std::move(stackTrace));
    }
    // Cleared on success and on a logged failure alike; left set, it would make every later tick
    // return at the top.
    isCheckInFlight_ = false;
    if (activated && !failure) {
        // The attempt ends before the signal goes out, so a listener sees isCheckingOut() as false
        // and can start another purchase.
        endAttempt();
        activated_.emit();
    }
}

}  // namespace vorn
