#pragma once

// One request as the test service received it, kept so that tests can check exactly what a
// client sent: method, path, query, headers and body.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::test_service {

struct RecordedRequest {
    std::string method;
    // As sent, percent-encoding kept.
    std::string path;
    // The raw text after "?", empty when the URL had none.
    std::string query;
    // The query decoded (percent and "+" escapes), in the order the client sent it.
    std::vector<std::pair<std::string, std::string>> queryParams;
    // In the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name, compared without regard to case.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    // The body read as JSON with its key order kept; throws when it is not JSON.
    [[nodiscard]] nlohmann::ordered_json json() const;
};

}  // namespace vorn::test_service
