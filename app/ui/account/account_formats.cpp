/*
 * Formats dates and prices for display and compares a date with a given moment. The date functions
 * share parseLocal, and each turns its null result for an unreadable text into a fallback of its
 * own: the text itself, nullopt or false. GLib objects are released within the function that made
 * them or held by an owning pointer.
 */
#include "app/ui/account/account_formats.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vorn::ui::account {
namespace {

struct DateTimeUnref {
    void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

bool isDateOnly(const std::string& text) {
    // Tests the shape only, not the digits: "abcd-ef-gh" passes here and is left for the parser to
    // refuse.
    return text.size() == 10 && text[4] == '-' && text[7] == '-';
}

// Local time of an ISO 8601 date-time; a bare date is midnight local time.
DateTimePtr parseLocal(const std::string& text) {
    // GLib's ISO 8601 parser requires a time part, so a bare date is given one.
    const std::string full = isDateOnly(text) ? text + "T00:00:00" : text;
    GTimeZone* local = g_time_zone_new_local();
    DateTimePtr parsed(g_date_time_new_from_iso8601(full.c_str(), local));
    g_time_zone_unref(local);
    if (!parsed) {
        return nullptr;
    }
    // `local` applies only to a text without a zone; one that names a zone keeps it when parsed
    // and is moved to local time here.
    return DateTimePtr(g_date_time_to_local(parsed.get()));
}

std::string formatted(GDateTime* time, const char* format) {
    gchar* text = g_date_time_format(time, format);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

}  // namespace

std::string localDateTime(const std::optional<std::string>& text, const std::string& missing) {
    if (!text || text->empty()) {
        return missing;
    }
    DateTimePtr time = parseLocal(*text);
    if (!time) {
        return *text;
    }
    return formatted(time.get(), "%Y-%m-%d  %H:%M");
}

std::optional<std::string> localDate(const std::string& text) {
    DateTimePtr time = parseLocal(text);
    if (!time) {
        return std::nullopt;
    }
    return formatted(time.get(), "%Y-%m-%d");
}

bool liesAfter(const std::optional<std::string>& text, std::chrono::system_clock::time_point now) {
    if (!text || text->empty()) {
        return false;
    }
    DateTimePtr time = parseLocal(*text);
    if (!time) {
        return false;
    }
    const auto nowMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const gint64 thenMicroseconds =
        g_date_time_to_unix(time.get()) * G_USEC_PER_SEC + g_date_time_get_microsecond(time.get());
    return thenMicroseconds > nowMicroseconds;
}

std::string centsAsUnits(std::int64_t cents) {
    // Adding 1 before negating keeps the lowest int64 value from overflowing: -150 becomes 149,
    // then 150. The sign is printed apart from the digits, so -5 still gives "-0.05".
    const std::uint64_t magnitude = cents < 0 ? static_cast<std::uint64_t>(-(cents + 1)) + 1
                                              : static_cast<std::uint64_t>(cents);
    char text[32];
    std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 100),
                  static_cast<unsigned long long>(magnitude % 100));
    return text;
}

}  // namespace vorn::ui::account
