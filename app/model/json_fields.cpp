/*
 * Supplies the number and text conversions and the FieldReader that record readers are built on.
 * FieldReader sends its lookups through find(), which treats null as missing; the strict readers
 * then throw through fail() when the type does not fit. The free conversion functions work on a
 * bare value and answer a misfit with an empty optional or a clamped number instead.
 * integerValue() does neither and relies on isInteger() having passed.
 */
#include "app/model/json_fields.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "app/model/record_format_error.h"

namespace vorn::json_fields {

namespace {

constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

bool isInteger(const Json& value) {
    // The unsigned case must come first, because is_number_integer() is also true for unsigned
    // values and would let through those above the signed 64-bit maximum.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= kInt64Max;
    }
    return value.is_number_integer();
}

// Call only after isInteger() returned true; a larger unsigned value would turn negative in the
// cast.
std::int64_t integerValue(const Json& value) {
    if (value.is_number_unsigned()) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    return value.get<std::int64_t>();
}

std::optional<double> realValue(const Json& value) {
    if (value.is_number_float()) {
        return value.get<double>();
    }
    // Integers too big for int64 count as reals. 9223372036854775808 comes out as a double, which
    // truncateToInteger then clamps to 9223372036854775807.
    if (value.is_number_unsigned() && !isInteger(value)) {
        return static_cast<double>(value.get<std::uint64_t>());
    }
    return std::nullopt;
}

std::string textForm(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            // Returned as it is, since dump() would add quotes and escapes.
            return value.get<std::string>();
        case Json::value_t::number_float: {
            const double real = value.get<double>();
            // JSON has no spelling for these; write them as the service's own runtime does.
            if (std::isnan(real)) {
                return "NaN";
            }
            if (std::isinf(real)) {
                return real > 0 ? "Infinity" : "-Infinity";
            }
            return value.dump();
        }
        default:
            // Texts nested in lists and maps were checked by the JSON parser; a value built in
            // code may still hold broken UTF-8, which must not make reading throw.
            return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    // std::from_chars takes a leading minus but no plus, so one plus is removed here. The check
    // after it refuses a lone "+" and keeps "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t result = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, result);
    // The whole text must be used up: "12 " and "3.9" stop before the end and are refused, as is a
    // number beyond 64 bits.
    if (text.empty() || error != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return result;
}

std::int64_t truncateToInteger(double real) {
    using Limits = std::numeric_limits<std::int64_t>;
    // Converting a real outside the 64-bit range is undefined behaviour, so saturate first.
    if (std::isnan(real)) {
        return 0;
    }
    // As a double the maximum rounds up to 2^63, which no longer fits. The comparison therefore
    // has to include equality, or 2^63 itself would reach the cast.
    if (real >= static_cast<double>(Limits::max())) {
        return Limits::max();
    }
    if (real <= static_cast<double>(Limits::min())) {
        return Limits::min();
    }
    return static_cast<std::int64_t>(std::trunc(real));
}

Json nullable(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json nullable(const std::optional<std::int64_t>& number) {
    return number ? Json(*number) : Json(nullptr);
}

FieldReader::FieldReader(const Json& object, std::string_view record)
    : object_(object), record_(record) {
    if (!object.is_object()) {
        // No single key is at fault here, so "<root>" stands in its place.
        throw RecordFormatError(record, "<root>", "an object");
    }
}

const Json* FieldReader::find(std::string_view key) const {
    const auto it = object_.find(std::string(key));
    if (it == object_.end() || it->is_null()) {
        return nullptr;
    }
    // Points into the stored object, so it is valid only while that object lives unchanged.
    return &*it;
}

const Json& FieldReader::valueOrNull(std::string_view key) const {
    // A default-built Json is null. It is static because the returned reference must outlive this
    // call.
    static const Json absent;
    const Json* value = find(key);
    return value == nullptr ? absent : *value;
}

// Must never return: callers go on to dereference the value they have just found missing or of the
// wrong type.
void FieldReader::fail(std::string_view key, std::string_view expected) const {
    throw RecordFormatError(record_, key, expected);
}

std::int64_t FieldReader::integer(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || !isInteger(*value)) {
        fail(key, "an integer");
    }
    return integerValue(*value);
}

std::optional<std::int64_t> FieldReader::integerOrNull(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Missing and null have already returned, so only a real misfit such as 1.5 or "7" fails.
    if (!isInteger(*value)) {
        fail(key, "an integer or null");
    }
    return integerValue(*value);
}

std::int64_t FieldReader::integerOr(std::string_view key, std::int64_t fallback) const {
    return integerOrNull(key).value_or(fallback);
}

std::string FieldReader::textOrEmpty(std::string_view key) const {
    return textOrNull(key).value_or(std::string());
}

std::optional<std::string> FieldReader::textOrNull(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key, "a text or null");
    }
    return value->get<std::string>();
}

std::string FieldReader::textFormOrEmpty(std::string_view key) const {
    return textFormOrNull(key).value_or(std::string());
}

// Unlike textOrNull, this accepts any type: the number 12 becomes "12" and a list its JSON text.
std::optional<std::string> FieldReader::textFormOrNull(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return textForm(*value);
}

}  // namespace vorn::json_fields
