#pragma once

// The service's JSON as the records read and write it. Ordered, because the key order of what
// toJson writes is part of the stored and sent formats.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace vorn {

using Json = nlohmann::ordered_json;

// Text that is not JSON, or JSON nested deeper than kMaxJsonDepth. The message gives the
// position or the depth only, never the text around it: answers and stored entries carry tokens
// and client ids that must stay out of logs.
class JsonSyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// No record nests anywhere near this deep.
inline constexpr int kMaxJsonDepth = 64;

// The one reader of JSON text that comes from the service, the user and admin records alike.
// Throws JsonSyntaxError.
Json parseJson(std::string_view text);

}  // namespace vorn
