/*
 * Sorts an error by rethrowing it into a chain of handlers, most of which settle the result at
 * once. Only a connection failure goes on to the internet check, which tells a service that is
 * down from a user who is offline.
 */
#include "app/services/api_error_mapper.h"

#include <string>
#include <utility>

#include "app/core/errors.h"
#include "app/exceptions/error_texts.h"
#include "app/platform/http_client.h"

namespace vorn {
namespace {

AppException appError(AppErrorType type, std::string_view message) {
    return AppException(type, std::string(message));
}

// Turns a check that throws into the answer false, so its failure cannot leave map.
core::Task<bool> askSafely(const ApiErrorMapper::InternetCheck& internetCheck) {
    try {
        co_return co_await internetCheck();
    } catch (...) {
        co_return false;
    }
}

}  // namespace

core::Task<AppException> ApiErrorMapper::map(std::exception_ptr error,
                                             InternetCheck internetCheck) {
    // co_await is not allowed inside a handler, so the handler only sets this flag and the check
    // runs afterwards.
    bool connectionFailure = false;
    try {
        // Rethrowing a null pointer is undefined; a null error skips to `unexpected`.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const AppException& same) {
        co_return same;
    } catch (const core::TimeoutError&) {
        co_return appError(AppErrorType::timeout, error_texts::kTimeout);
    } catch (const platform::HttpTlsError&) {
        // A failed handshake is neither a socket nor an HTTP client failure.
    } catch (const platform::HttpError&) {
        connectionFailure = true;
    } catch (...) {
    }
    if (connectionFailure) {
        bool online = false;
        if (internetCheck) {
            // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
            online = co_await askSafely(internetCheck);
        }
        if (online) {
            co_return appError(AppErrorType::serverUnavailable, error_texts::kSomethingWentWrong);
        }
        co_return appError(AppErrorType::noInternet, error_texts::kNoInternet);
    }
    co_return appError(AppErrorType::unexpected, error_texts::kSomethingWentWrong);
}

}  // namespace vorn
