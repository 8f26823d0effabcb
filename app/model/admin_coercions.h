#pragma once

// The forgiving conversions of the admin console's records: the admin API is edited by hand on
// the service side and sends numbers, texts and flags in whatever form they were entered.
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn::admin_coercions {

// null gives 0; an integer as it is; a real truncated towards zero; anything else through its
// text as a decimal integer, 0 when that fails.
std::int64_t toInt(const Json& value);

// As toInt, but null and an unparsable value give null.
std::optional<std::int64_t> toNullableInt(const Json& value);

// null gives ""; anything else its text form.
std::string toStr(const Json& value);

// null gives null; anything else its text form.
std::optional<std::string> toTextOrNull(const Json& value);

// null false; a boolean as it is; an integer only for 1; anything else when its trimmed,
// lower-cased text is "1", "true" or "yes".
bool toBool(const Json& value);

}  // namespace vorn::admin_coercions
