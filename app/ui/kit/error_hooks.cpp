/*
 * Sends errors that surface inside GLib and glibmm to the app log. Escaped exceptions arrive
 * through a glibmm handler, log records through writeLog, which picks the toolkit's own by level
 * and domain.
 */
#include "app/ui/kit/error_hooks.h"

#include <glib.h>
#include <glibmm/exceptionhandler.h>

#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "app/utils/log_hooks.h"

namespace vorn::ui::kit {
namespace {

constexpr std::array<std::string_view, 3> kToolkitDomains{"Gtk", "Gdk", "Handy"};

// A negative length marks a null-terminated value; otherwise it counts bytes and no terminator is
// promised. The view points into the record, so use it only during the writer call. A missing key
// gives an empty view.
std::string_view fieldText(const GLogField* fields, gsize count, std::string_view key) {
    for (gsize i = 0; i < count; ++i) {
        if (key == fields[i].key && fields[i].value != nullptr) {
            return fields[i].length < 0
                       ? std::string_view(static_cast<const char*>(fields[i].value))
                       : std::string_view(static_cast<const char*>(fields[i].value),
                                          static_cast<std::size_t>(fields[i].length));
        }
    }
    return {};
}

bool isToolkitDomain(std::string_view domain) {
    for (std::string_view toolkit : kToolkitDomains) {
        if (domain == toolkit) {
            return true;
        }
    }
    return false;
}

GLogWriterOutput writeLog(GLogLevelFlags level, const GLogField* fields, gsize count,
                          gpointer data) {
    GLogWriterOutput written = g_log_writer_default(level, fields, count, data);
    // The level is a bit mask, so a critical that also carries the fatal flag still matches.
    const bool toolkitError = (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0 &&
                              isToolkitDomain(fieldText(fields, count, "GLIB_DOMAIN"));
    if (toolkitError) {
        logFrameworkError(fieldText(fields, count, "MESSAGE"));
    }
    return written;
}

}  // namespace

void installToolkitErrorHooks() {
    // The static's initialiser runs once per process, which GLib requires of
    // g_log_set_writer_func.
    static const bool installed = [] {
        // glibmm calls the handler inside its catch block, where the error is the current one.
        Glib::add_exception_handler([] { reportPlatformError(std::current_exception()); });
        g_log_set_writer_func(&writeLog, nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace vorn::ui::kit
