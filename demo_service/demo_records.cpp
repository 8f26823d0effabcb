/*
 * Reads and searches loosely typed JSON records for the request handlers, and makes the ids, times
 * and pages they answer with. textOf and integerOf turn a missing or wrongly typed field into an
 * empty string or 0, so handlers need no type checks of their own around them. Strings that GLib
 * allocates are copied and freed before a function returns.
 */
#include "demo_service/demo_records.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "app/core/text.h"

namespace vorn::demo {

test_service::Answer messageAnswer(unsigned status, std::string_view text) {
    return test_service::Answer::json(status, Json{{"message", text}});
}

Json* findById(Json& items, std::int64_t id) {
    for (Json& item : items) {
        if (item.value("id", Json()) == Json(id)) {
            return &item;
        }
    }
    return nullptr;
}

// Casting const away is sound because the other overload only reads, and the result becomes const
// again.
const Json* findById(const Json& items, std::int64_t id) {
    return findById(const_cast<Json&>(items), id);
}

// Ids 1, 2 and 7 give 8, and an empty list gives 1.
std::int64_t nextIdAfter(const Json& items) {
    std::int64_t largest = 0;
    for (const Json& item : items) {
        const Json id = item.value("id", Json());
        if (id.is_number_integer()) {
            largest = std::max(largest, id.get<std::int64_t>());
        }
    }
    return largest + 1;
}

std::string textOf(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) {
        return {};
    }
    return core::trimmedText(object[key].get<std::string>());
}

// Only whole JSON numbers count: the string "12" and the number 1.5 both give 0.
std::int64_t integerOf(const Json& object, const char* key) {
    const Json value = object.is_object() ? object.value(key, Json()) : Json();
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

std::string queryValue(const test_service::RecordedRequest& request, std::string_view name,
                       std::string fallback) {
    for (const auto& [key, value] : request.queryParams) {
        if (key == name) {
            return value;
        }
    }
    return fallback;
}

std::int64_t queryNumber(const test_service::RecordedRequest& request, std::string_view name,
                         std::int64_t fallback) {
    const std::string text = queryValue(request, name);
    gint64 number = 0;
    // The whole text must be a number from 1 to 1000000, so "0", "5x" and an empty text all give
    // the fallback.
    if (!g_ascii_string_to_signed(text.c_str(), 10, 1, 1000000, &number, nullptr)) {
        return fallback;
    }
    return number;
}

std::string randomUuid() {
    gchar* uuid = g_uuid_string_random();
    std::string text = uuid;
    g_free(uuid);
    return text;
}

std::string utcTimeText(int days) {
    GDateTime* now = g_date_time_new_now_utc();
    GDateTime* then = g_date_time_add_days(now, days);
    gchar* text = g_date_time_format(then, "%Y-%m-%dT%H:%M:%SZ");
    std::string result = text;
    g_free(text);
    g_date_time_unref(then);
    g_date_time_unref(now);
    return result;
}

Json pageOf(const Json& items, std::int64_t page, std::int64_t pageSize) {
    const auto total = static_cast<std::int64_t>(items.size());
    // Rounds up, with 1 as the least: 45 items at 20 a page give (45 + 19) / 20 = 3, and page 3
    // holds indexes 40 to 44. pageSize must not be 0 and page starts at 1; a page past the end has
    // empty data.
    const std::int64_t lastPage = std::max<std::int64_t>(1, (total + pageSize - 1) / pageSize);
    Json data = Json::array();
    for (std::int64_t index = (page - 1) * pageSize; index < std::min(total, page * pageSize);
         ++index) {
        data.push_back(items[static_cast<std::size_t>(index)]);
    }
    return Json{{"data", std::move(data)},
                {"current_page", page},
                {"last_page", lastPage},
                {"per_page", pageSize},
                {"total", total}};
}

bool containsText(std::string_view haystack, std::string_view needle) {
    const auto lower = [](char a, char b) {
        // tolower needs a value in unsigned char range, and a plain char may be negative.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), lower) !=
           haystack.end();
}

}  // namespace vorn::demo
