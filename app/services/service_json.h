#pragma once

// JSON and text steps shared by the REST services: reading answers, writing request bodies and
// picking the user-facing message out of an error answer.
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/model/json.h"

namespace vorn {

// Text that is not valid JSON. The message gives the position only, never the text around it:
// answers and stored entries carry tokens and client ids that must stay out of logs.
class JsonSyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws JsonSyntaxError.
Json parseJson(std::string_view text);

// Compact JSON text with the keys in their order; broken UTF-8 in a text is replaced rather than
// failing the request.
std::string jsonText(const Json& value);

// The message of an error answer: "message" as text and trimmed when not empty; else the first
// non-empty value of the object "errors" (for a non-empty list its first element, otherwise the
// value itself, as text and trimmed); else `fallback`.
std::string _extractMessage(const Json& object, std::string_view fallback);

}  // namespace vorn
