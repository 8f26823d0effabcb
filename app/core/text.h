#pragma once

// The text helpers every layer shares.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn::core {

// `text` without leading and trailing white space, Unicode white space included; text that is
// not valid UTF-8 loses only ASCII white space.
std::string trimmedText(std::string_view text);

// `text` with A-Z in lower case and every other byte as it was: for matching English words in
// machine-made text, which the user's locale must never change.
std::string asciiLowerCase(std::string_view text);

// Text limits count characters (UTF-8 code points), never bytes, and never cut one in two. In
// broken text, a byte that cannot start a character, or a sequence cut short, is one character.
std::size_t characterCount(std::string_view text);
// The first `count` characters of `text` (all of it when it is shorter).
std::string_view firstCharacters(std::string_view text, std::size_t count);
// The last `count` characters of `text` (all of it when it is shorter).
std::string_view lastCharacters(std::string_view text, std::size_t count);

// `value` with two decimals and a dot, whatever the locale of the process (GTK sets the C locale
// from the desktop's).
std::string twoDecimals(double value);

// A unit of formatByteCount: its size in bytes and the text after the number (" KB").
struct ByteUnit {
    double size;
    std::string_view suffix;
};

// `bytes` in the first of `units` (largest first) that it reaches, with twoDecimals; below them
// all, the whole count and " B".
std::string formatByteCount(std::int64_t bytes, std::span<const ByteUnit> units);

// "label: value" with the value isolated (FSI ... PDI), so that a value put between label texts
// takes its direction from its own first letter: in a right-to-left line "0 B" stays "0 B", and a
// number keeps its own translated unit beside it instead of the next label's.
std::string labelledValue(std::string_view label, std::string_view value);

// `text` isolated as left-to-right (LRI ... PDI), so that a right-to-left line keeps the parts of
// a date or of "2 / 5" in order.
std::string leftToRight(std::string_view text);

}  // namespace vorn::core
