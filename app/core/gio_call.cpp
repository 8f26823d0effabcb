/*
 * Turns GLib errors into C++ exceptions, keeping cancellation apart from other failures.
 */
#include "app/core/gio_call.h"

namespace vorn::core {

GioError::GioError(const GError& error)
    : std::runtime_error(error.message != nullptr ? error.message : "Unknown GIO error"),
      domain_(error.domain),
      code_(error.code) {}

std::exception_ptr gerrorException(GError* error) {
    // Frees the error on either return, after GioError has copied it; `error` must not be null.
    GErrorPtr owned(error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return std::make_exception_ptr(Cancelled());
    }
    return std::make_exception_ptr(GioError(*error));
}

}  // namespace vorn::core
