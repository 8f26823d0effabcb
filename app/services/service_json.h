#pragma once

// JSON and text steps shared by the REST services: writing request bodies and picking the
// user-facing message out of an error answer. Answers are read with parseJson (app/model/json.h).
#include <string>
#include <string_view>

#include "app/model/json.h"

namespace vorn {

// Compact JSON text with the keys in their order; broken UTF-8 in a text is replaced rather than
// failing the request.
std::string jsonText(const Json& value);

// The message of an error answer: "message" as text and trimmed when not empty; else the first
// non-empty value of the object "errors" (for a non-empty list its first element, otherwise the
// value itself, as text and trimmed); else `fallback`.
std::string _extractMessage(const Json& object, std::string_view fallback);

}  // namespace vorn
