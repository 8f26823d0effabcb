#pragma once

// Small helpers over the demo service's JSON records, shared by its endpoint groups.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/json.h"
#include "tests/support/answer.h"
#include "tests/support/recorded_request.h"

namespace vorn::demo {

// {"message": text} with `status`, the shape of every error the service sends.
test_service::Answer messageAnswer(unsigned status, std::string_view text);

// The element of the array `items` whose "id" is `id`, or nullptr.
Json* findById(Json& items, std::int64_t id);
const Json* findById(const Json& items, std::int64_t id);

// The largest "id" in `items` plus one.
std::int64_t nextIdAfter(const Json& items);

// `key` of `object` as text, "" when absent or not a text; trimmed.
std::string textOf(const Json& object, const char* key);

// `key` of `object` when it is an integer, else 0.
std::int64_t integerOf(const Json& object, const char* key);

// The value of a query parameter, or `fallback` when absent.
std::string queryValue(const test_service::RecordedRequest& request, std::string_view name,
                       std::string fallback = {});
// A query parameter read as a positive integer; `fallback` when absent or unusable.
std::int64_t queryNumber(const test_service::RecordedRequest& request, std::string_view name,
                         std::int64_t fallback);

// A fresh random UUID text, for tokens, checkout sessions and client ids.
std::string randomUuid();

// Now plus `days`, in UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcTimeText(int days = 0);

// A paged list answer ("data", "current_page", "last_page", "per_page", "total") of `items`.
Json pageOf(const Json& items, std::int64_t page, std::int64_t pageSize);

// Whether `haystack` contains `needle`, ignoring ASCII case.
bool containsText(std::string_view haystack, std::string_view needle);

}  // namespace vorn::demo
