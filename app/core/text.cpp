#include "app/core/text.h"

#include <glib.h>

#include <algorithm>

namespace vorn::core {

std::string trimmedText(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (!g_utf8_validate(begin, static_cast<gssize>(text.size()), nullptr)) {
        const auto first = text.find_first_not_of(" \t\n\v\f\r");
        if (first == std::string_view::npos) {
            return {};
        }
        return std::string(text.substr(first, text.find_last_not_of(" \t\n\v\f\r") - first + 1));
    }
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) {
        begin = g_utf8_next_char(begin);
    }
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

}  // namespace vorn::core
