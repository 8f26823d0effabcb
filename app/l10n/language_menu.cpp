#include "app/l10n/language_menu.h"

#include <algorithm>

namespace vorn::l10n {

std::string languageMenuButtonLabel(std::string_view languageCode) {
    std::string label(languageCode);
    // ASCII only: std::toupper would follow the process locale, and codes are ASCII anyway.
    std::transform(label.begin(), label.end(), label.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return label;
}

}  // namespace vorn::l10n
