/*
 * Turns a JSON value of any type into an integer, a text or a flag. toInt and toStr wrap the
 * optional versions and only add the 0 or empty default, so a change to an optional version
 * reaches both.
 */
#include "app/model/admin_coercions.h"

#include <algorithm>
#include <cctype>

#include "app/core/text.h"
#include "app/model/json_fields.h"

namespace vorn::admin_coercions {

std::int64_t toInt(const Json& value) {
    return toNullableInt(value).value_or(0);
}

std::optional<std::int64_t> toNullableInt(const Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (json_fields::isInteger(value)) {
        return json_fields::integerValue(value);
    }
    // The number 3.9 gives 3 here, but the text "3.9" goes on to parseDecimal, which refuses it.
    if (const auto real = json_fields::realValue(value)) {
        return json_fields::truncateToInteger(*real);
    }
    return json_fields::parseDecimal(json_fields::textForm(value));
}

std::string toStr(const Json& value) {
    return toTextOrNull(value).value_or(std::string());
}

std::optional<std::string> toTextOrNull(const Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    return json_fields::textForm(value);
}

bool toBool(const Json& value) {
    if (value.is_null()) {
        return false;
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (json_fields::isInteger(value)) {
        return json_fields::integerValue(value) == 1;
    }
    // A real never counts as 1: the number 1.0 has the text form "1.0", which matches none of the
    // three.
    const std::string text = core::asciiLowerCase(core::trimmedText(json_fields::textForm(value)));
    return text == "1" || text == "true" || text == "yes";
}

}  // namespace vorn::admin_coercions
