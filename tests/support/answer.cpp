/*
 * Builds scripted replies, with json going through text, and the with-methods returning changed
 * copies so that calls can be chained and the original stays as it was.
 */
#include "tests/support/answer.h"

namespace vorn::test_service {

Answer Answer::json(unsigned status, const nlohmann::ordered_json& body) {
    return text(status, body.dump(), "application/json");
}

Answer Answer::text(unsigned status, std::string body, std::string contentType) {
    Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers.emplace_back("Content-Type", std::move(contentType));
    return answer;
}

Answer Answer::empty(unsigned status) {
    Answer answer;
    answer.status = status;
    return answer;
}

Answer Answer::dropped() {
    Answer answer;
    answer.drop = true;
    return answer;
}

Answer Answer::withHeader(std::string name, std::string value) const {
    Answer copy = *this;
    // Appended, not replaced: giving a json answer another Content-Type leaves two entries.
    copy.headers.emplace_back(std::move(name), std::move(value));
    return copy;
}

Answer Answer::withDelay(std::chrono::milliseconds wait) const {
    Answer copy = *this;
    copy.delay = wait;
    return copy;
}

}  // namespace vorn::test_service
