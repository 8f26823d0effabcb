/*
 * Shortens text for log lines, counting characters through the core text helpers.
 */
#include "app/utils/log_masking.h"

#include "app/core/text.h"

namespace vorn {

std::string _maskValue(std::string_view text) {
    if (text.empty()) {
        return "null";
    }
    // Below nine, the two four-character ends would show the whole value; "abcdefghi" gives
    // "abcd***fghi".
    if (core::characterCount(text) < 9) {
        return "***";
    }
    return std::string(core::firstCharacters(text, 4)) + "***" +
           std::string(core::lastCharacters(text, 4));
}

std::string _safeLogMessage(std::string_view text) {
    if (text.empty()) {
        return "none";
    }
    // Exactly 200 characters pass uncut.
    if (core::characterCount(text) > 200) {
        return std::string(core::firstCharacters(text, 200)) + "...";
    }
    return std::string(text);
}

}  // namespace vorn
