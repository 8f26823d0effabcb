#pragma once

// What the test service sends back for one request: a status with a body and headers, possibly
// after a delay, or a connection closed without any answer.
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace vorn::test_service {

struct Answer {
    unsigned status = 200;
    std::string body;
    // Sent in this order; a "Content-Type" entry becomes the body's content type.
    std::vector<std::pair<std::string, std::string>> headers;
    // The answer (or the drop) waits this long on the loop; other requests are served meanwhile.
    std::chrono::milliseconds delay{0};
    // Close the connection without a status line, as a crashed or cut-off server would.
    bool drop = false;

    static Answer json(unsigned status, const nlohmann::ordered_json& body);
    static Answer text(unsigned status, std::string body,
                       std::string contentType = "text/plain; charset=utf-8");
    // A status with an empty body and no content type (204, or an empty error page).
    static Answer empty(unsigned status);
    static Answer dropped();

    [[nodiscard]] Answer withHeader(std::string name, std::string value) const;
    [[nodiscard]] Answer withDelay(std::chrono::milliseconds wait) const;
};

}  // namespace vorn::test_service
