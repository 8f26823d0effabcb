/*
 * Runs user API requests one at a time and turns each outcome into a value, or into an empty
 * result with an error text. A public operation wraps its loading task in _guarded, which tests
 * the flag, awaits the work and clears the flag, and the task scope runs that to its end.
 * Listeners are notified when loading begins and when it ends; the error text is settled before
 * the second notice, so a listener that sees the idle state can read it.
 */
#include "app/providers/api_provider.h"

#include <utility>

#include "app/core/completion.h"
#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/providers/failure_report.h"
#include "app/services/api_service.h"
#include "app/services/network_service.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {
namespace {

// Gives a Json task the optional type that _guarded needs, so nullopt can stand for a skipped or
// failed call.
core::Task<std::optional<Json>> someObject(core::Task<Json> request) {
    co_return co_await std::move(request);
}

}  // namespace

ApiProvider::ApiProvider()
    : ApiProvider(std::make_shared<const ApiService>(), NetworkService::standard()) {}

ApiProvider::ApiProvider(std::shared_ptr<const ApiService> api,
                         std::shared_ptr<const NetworkService> network)
    : api_(std::move(api)), network_(std::move(network)) {}

ApiProvider::~ApiProvider() = default;

core::Task<void> ApiProvider::whenIdle() {
    // The waiter is resumed from the loop, where another operation may have begun meanwhile.
    while (isLoading_) {
        core::Completion<> idle;
        // No suspension lies between the flag test and this subscription, so the end of loading
        // cannot slip by unnoticed. The listener tests the flag because the start of an operation
        // notifies too.
        const core::Subscription watch = addListener([this, idle] {
            if (!isLoading_) {
                idle.complete();
            }
        });
        co_await idle;
    }
}

// The state changes before the notice, because listeners read it from inside notifyListeners().
void ApiProvider::_beginLoading() {
    isLoading_ = true;
    errorMessage_.reset();
    notifyListeners();
}

void ApiProvider::_endLoading() {
    isLoading_ = false;
    notifyListeners();
}

// The flag test and _beginLoading() have no suspension between them, so two calls cannot both get
// through. A call that finds the flag set returns `emptyResult` without awaiting `work` and
// without notifying anyone.
template <class T>
core::Task<T> ApiProvider::_guarded(std::string operation, T emptyResult, core::Task<T> work) {
    if (isLoading_) {
        co_return emptyResult;
    }
    _beginLoading();
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        T result = co_await std::move(work);
        errorMessage_.reset();
        _endLoading();
        co_return result;
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception and its trace are kept
        // here and reported after the block.
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    try {
        // The flag stays set while the failure is reported, so no new operation can start and have
        // its state overwritten by this message.
        errorMessage_ = co_await reportFailure("ApiProvider", std::move(operation), failure,
                                               std::move(stackTrace), network_);
    } catch (...) {
        // If reporting itself throws, the flag must still clear; otherwise every later operation
        // would be skipped and whenIdle() would never complete.
        _endLoading();
        throw;
    }
    _endLoading();
    co_return emptyResult;
}

core::Task<std::vector<Plan>> ApiProvider::_loadPlans() const {
    const std::vector<Json> items = co_await api_->fetchPlans();
    std::vector<Plan> plans;
    plans.reserve(items.size());
    for (const Json& item : items) {
        std::exception_ptr failure;
        std::string stackTrace;
        try {
            plans.push_back(planFromJson(item));
        } catch (...) {
            failure = std::current_exception();
            stackTrace = core::currentStackTrace();
        }
        // The first bad item stops the loop: with a bad third item of five, the last two are not
        // parsed. The exception then goes on to _guarded, which makes the user's message from it.
        if (failure) {
            // No partial list: one bad plan fails the whole call.
            std::string line = "ApiProvider.getPlans: failed to parse one plan: " +
                               describeFailure(failure, stackTrace);
            co_await AppLogger::log(std::move(line));
            std::rethrow_exception(failure);
        }
    }
    co_return plans;
}

core::Task<std::optional<User>> ApiProvider::_loadUser() const {
    co_return userFromJson(co_await api_->fetchUser());
}

core::Task<std::vector<Plan>> ApiProvider::getPlans() {
    return operations_.runToEnd(_guarded<std::vector<Plan>>("getPlans", {}, _loadPlans()));
}

core::Task<std::optional<Json>> ApiProvider::fetchUsage() {
    return operations_.runToEnd(_guarded<std::optional<Json>>(
        "fetchUsage", std::nullopt, someObject(api_->fetchTrafficStats())));
}

core::Task<std::optional<User>> ApiProvider::fetchUser() {
    return operations_.runToEnd(
        _guarded<std::optional<User>>("fetchUser", std::nullopt, _loadUser()));
}

// Differs from fetchUser() only in the operation name given to the failure report.
core::Task<std::optional<User>> ApiProvider::pollSubscription() {
    return operations_.runToEnd(
        _guarded<std::optional<User>>("pollSubscription", std::nullopt, _loadUser()));
}

core::Task<std::optional<Json>> ApiProvider::createCheckoutSession(std::string priceId) {
    // The reference is used only before this function returns: both page addresses are built as
    // new strings. The cancel page is passed before the success page, and as both are strings, the
    // compiler would not notice a swap.
    const std::string& base = core::appSettings().apiBaseUrl;
    return operations_.runToEnd(_guarded<std::optional<Json>>(
        "createCheckoutSession", std::nullopt,
        someObject(api_->createCheckoutSession(std::move(priceId), base + kPaymentCancelPath,
                                               base + kPaymentSuccessPath))));
}

}  // namespace vorn
