/*
 * Trims, lowercases, cuts and formats text without consulting the process locale. Counting and
 * both cutting functions step through the text with nextCharacter, so they agree on where a
 * character ends even in broken text. The cutting functions return views into the caller's text,
 * which must outlive them; the functions that trim or format build new strings.
 */
#include "app/core/text.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace vorn::core {

std::string trimmedText(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // Validation comes first because the GLib calls below read UTF-8 without checking it. An
    // embedded NUL byte also counts as invalid here, so such text takes the ASCII path.
    if (!g_utf8_validate(begin, static_cast<gssize>(text.size()), nullptr)) {
        const auto first = text.find_first_not_of(" \t\n\v\f\r");
        if (first == std::string_view::npos) {
            return {};
        }
        // A first non-space byte exists here, so the search from the back finds one too: " ab "
        // gives first 1, last 2 and length 2.
        return std::string(text.substr(first, text.find_last_not_of(" \t\n\v\f\r") - first + 1));
    }
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) {
        begin = g_utf8_next_char(begin);
    }
    // For text of white space alone, begin has already reached end, so this loop is skipped and
    // the result is empty.
    while (end > begin) {
        const char* previous = g_utf8_prev_char(end);
        if (!g_unichar_isspace(g_utf8_get_char(previous))) {
            break;
        }
        end = previous;
    }
    return std::string(begin, end);
}

std::string asciiLowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), g_ascii_tolower);
    return lower;
}

namespace {

// The length a sequence with this first byte announces; 1 for a byte that cannot start one.
std::size_t sequenceLength(unsigned char lead) {
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so they count
    // as single bytes, like ASCII and stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

// Where the character that starts at `at` ends: after the continuation bytes its first byte
// announces, so broken text never swallows more than a sequence could hold.
std::size_t nextCharacter(std::string_view text, std::size_t at) {
    // `at` must lie inside the text. The result is at least at + 1, which is what ends the
    // callers' loops. For the bytes E2 82 41 the length is 3, but 41 is no continuation byte, so
    // the character ends after two bytes.
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
    std::size_t next = at + 1;
    while (next < text.size() && next < at + length &&
           (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
        ++next;
    }
    return next;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at = nextCharacter(text, at)) {
        ++count;
    }
    return count;
}

std::string_view firstCharacters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
        end = nextCharacter(text, end);
    }
    return text.substr(0, end);
}

std::string_view lastCharacters(std::string_view text, std::size_t count) {
    const std::size_t total = characterCount(text);
    if (total <= count) {
        return text;
    }
    // The cut is found from the front, so it falls on the same boundaries characterCount used:
    // "abcde" with count 2 skips 3 and leaves "de".
    const std::size_t skipped = firstCharacters(text, total - count).size();
    return text.substr(skipped);
}

std::string twoDecimals(double value) {
    std::array<char, 64> text{};
    auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 2);
    // Fails only when the digits do not fit the buffer; a 64-bit byte count has at most 19 before
    // the dot.
    if (error != std::errc()) {
        return "0.00";
    }
    return std::string(text.data(), end);
}

std::string formatByteCount(std::int64_t bytes, std::span<const ByteUnit> units) {
    const auto amount = static_cast<double>(bytes);
    for (const ByteUnit& unit : units) {
        // The unit is chosen before rounding: with units of 1048576 and 1024 bytes, 1536 gives
        // 1.50 of the smaller, and 1048575 gives 1024.00 of it.
        if (amount >= unit.size) {
            return twoDecimals(amount / unit.size) + std::string(unit.suffix);
        }
    }
    return std::to_string(bytes) + " B";
}

std::string leftToRight(std::string_view text) {
    std::string isolated("\u2066");
    isolated += text;
    isolated += "\u2069";
    return isolated;
}

std::string labelledValue(std::string_view label, std::string_view value) {
    std::string text(label);
    // The colon stays outside the isolate, so it follows the direction of the label's line.
    text += ": \u2068";
    text += value;
    text += "\u2069";
    return text;
}

}  // namespace vorn::core
