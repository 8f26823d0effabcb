#include "app/services/rest_transport.h"

#include <exception>
#include <optional>
#include <utility>

#include "app/core/errors.h"
#include "app/core/guarded_zone.h"
#include "app/exceptions/api_exception.h"
#include "app/exceptions/error_texts.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {
namespace {

ApiException apiError(ApiErrorType type, std::string_view message,
                      std::optional<int> status = std::nullopt) {
    return ApiException(type, std::string(message), status);
}

}  // namespace

core::Task<platform::HttpResponse> sendLogged(std::shared_ptr<platform::HttpClient> http,
                                              std::shared_ptr<const NetworkService> network,
                                              platform::HttpRequest request,
                                              std::chrono::milliseconds limit, std::string label) {
    std::exception_ptr failure;
    try {
        platform::HttpResponse response = co_await http->send(std::move(request), limit);
        co_await AppLogger::log(label + " status=" + std::to_string(response.statusCode));
        if (response.statusCode >= 300 && response.statusCode < 400) {
            // Never followed: the token and the body are for the service's own origin only
            // (docs/architecture.md, section 5: redirects).
            throw apiError(ApiErrorType::serverUnavailable, error_texts::kRedirected,
                           response.statusCode);
        }
        co_return response;
    } catch (const ApiException&) {
        throw;
    } catch (const core::Cancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await AppLogger::log(label +
                            " failed: " + describeFailure(failure, core::currentStackTrace()));
    try {
        std::rethrow_exception(failure);
    } catch (const core::TimeoutError&) {
        throw apiError(ApiErrorType::timeout, error_texts::kTimeout);
    } catch (const platform::HttpTlsError&) {
        throw apiError(ApiErrorType::serverUnavailable, error_texts::kSecureConnectionFailed);
    } catch (const platform::HttpBodyTooLargeError& error) {
        // The service answered, so the way to it works and asking about the internet would
        // only blame the user's connection: an answer too long to hold is a malformed one.
        throw apiError(ApiErrorType::malformedResponse, error_texts::kInvalidResponse,
                       error.statusCode());
    } catch (const platform::HttpError&) {
        // A socket or HTTP client failure: whether it is ours or the service's decides the text.
    } catch (...) {
        throw apiError(ApiErrorType::unknown, error_texts::kSomethingWentWrong);
    }
    // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
    const bool online = co_await network->hasInternetConnection();
    if (online) {
        throw apiError(ApiErrorType::serverUnavailable, error_texts::kSomethingWentWrong);
    }
    throw apiError(ApiErrorType::noInternet, error_texts::kNoInternet);
}

}  // namespace vorn
