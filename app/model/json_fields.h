#pragma once

// Reading rules shared by the records. The service's answers mix integers, reals and texts for
// the same field, and each record states exactly which of them it accepts, so the checks here
// keep integer, real and text apart and never convert silently.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/json.h"

namespace vorn::json_fields {

// True for a JSON integer that fits in 64 signed bits. Larger integers are read as reals, as the
// service's own JSON decoders do, so they never wrap around.
bool isInteger(const Json& value);

// The value of a JSON integer; call only when isInteger(value).
std::int64_t integerValue(const Json& value);

// The value of a real number, including integers too large for 64 bits; nullopt for anything
// that is not such a number.
std::optional<double> realValue(const Json& value);

// The text form of a present value: a text as it is, every other value as it is written in JSON
// (the number 5 gives "5", the real 7.0 gives "7.0", true gives "true").
std::string textForm(const Json& value);

// A whole decimal number with an optional sign and nothing around it; nullopt otherwise or when
// it does not fit in 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// A real truncated towards zero, saturated at the ends of the 64-bit range.
std::int64_t truncateToInteger(double real);

// A nullable field as JSON: its value, or null.
Json nullable(const std::optional<std::string>& text);
Json nullable(const std::optional<std::int64_t>& number);

// Reads the fields of one JSON object for one record. Every failure is a RecordFormatError that
// names the record and the key.
class FieldReader {
  public:
    // Fails unless `object` is a JSON object.
    FieldReader(const Json& object, std::string_view record);

    // The value under `key`; nullptr when the key is absent or holds null, which every reading
    // rule treats alike.
    const Json* find(std::string_view key) const;

    // The value under `key`, or null when the key is absent.
    const Json& valueOrNull(std::string_view key) const;

    [[noreturn]] void fail(std::string_view key, std::string_view expected) const;

    // Must be an integer; absent or null fails.
    std::int64_t integer(std::string_view key) const;
    // Must be an integer or null.
    std::optional<std::int64_t> integerOrNull(std::string_view key) const;
    // Absent or null gives `fallback`; otherwise must be an integer.
    std::int64_t integerOr(std::string_view key, std::int64_t fallback) const;
    // Absent or null gives ""; otherwise must be a text.
    std::string textOrEmpty(std::string_view key) const;
    // Must be a text or null.
    std::optional<std::string> textOrNull(std::string_view key) const;
    // Absent or null gives ""; any other value in its text form.
    std::string textFormOrEmpty(std::string_view key) const;
    // Absent or null gives null; any other value in its text form.
    std::optional<std::string> textFormOrNull(std::string_view key) const;

  private:
    const Json& object_;
    std::string_view record_;
};

}  // namespace vorn::json_fields
