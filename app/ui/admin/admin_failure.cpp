#include "app/ui/admin/admin_failure.h"

#include <glib.h>

#include <exception>

#include "app/core/errors.h"
#include "app/services/admin_api_service.h"
#include "app/ui/kit/snack_bar.h"

namespace vorn::ui {

std::string shortenedFailure(std::string_view text) {
    std::string line(text.substr(0, text.find('\n')));
    // Cut by characters, never inside one: the service's answer may be in any language.
    if (g_utf8_strlen(line.c_str(), static_cast<gssize>(line.size())) <=
        static_cast<glong>(kShownFailureLength)) {
        return line;
    }
    const char* end = g_utf8_offset_to_pointer(line.c_str(), kShownFailureLength);
    return std::string(line.c_str(), end) + "…";
}

core::Task<void> tellFailure(ScreenContext& context, core::Task<void> work) {
    std::exception_ptr failure;
    try {
        co_await std::move(work);
    } catch (const core::Cancelled&) {
        throw;
    } catch (const AdminRequestError& error) {
        failure = std::current_exception();
        context.snackBar.showMessage(shortenedFailure(error.shown()));
    } catch (const std::exception& error) {
        failure = std::current_exception();
        context.snackBar.showMessage(shortenedFailure(error.what()));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace vorn::ui
