#pragma once

// The account screens' ways of writing dates and prices. Dates come from the service as ISO 8601
// texts and are shown in the user's local time; a text without a zone is taken as local time.
// Digits and signs stay ASCII in every language, as the service's figures are.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vorn::ui::account {

// "2025-03-07  14:05" (two spaces) in local time; `missing` for no text or an empty one; the
// text unchanged when it is not a date-time.
std::string localDateTime(const std::optional<std::string>& text, const std::string& missing);

// The local date of a date-time text, "2025-03-07"; nullopt when it is not a date-time.
std::optional<std::string> localDate(const std::string& text);

// Whether a date-time text lies after `now`; false when it is empty or not a date-time.
bool liesAfter(const std::optional<std::string>& text, std::chrono::system_clock::time_point now);

// Cents as units with two decimals: 999 gives "9.99", -150 gives "-1.50".
std::string centsAsUnits(std::int64_t cents);

}  // namespace vorn::ui::account
