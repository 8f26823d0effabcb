/*
 * Reads a recorded request on demand, so a body that is not JSON troubles only a test that calls
 * json().
 */
#include "tests/support/recorded_request.h"

#include <glib.h>

namespace vorn::test_service {

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Without the size check, "Content" would match "Content-Type".
        if (key.size() == name.size() &&
            g_ascii_strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

nlohmann::ordered_json RecordedRequest::json() const {
    return nlohmann::ordered_json::parse(body);
}

}  // namespace vorn::test_service
