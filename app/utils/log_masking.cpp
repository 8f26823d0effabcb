#include "app/utils/log_masking.h"

namespace vorn {

std::string _maskValue(std::string_view text) {
    if (text.empty()) {
        return "null";
    }
    if (text.size() < 9) {
        return "***";
    }
    return std::string(text.substr(0, 4)) + "***" + std::string(text.substr(text.size() - 4));
}

std::string _safeLogMessage(std::string_view text) {
    if (text.empty()) {
        return "none";
    }
    if (text.size() > 200) {
        return std::string(text.substr(0, 200)) + "...";
    }
    return std::string(text);
}

}  // namespace vorn
