#pragma once

// The service's JSON as the records read and write it. Ordered, because the key order of what
// toJson writes is part of the stored and sent formats.
#include <nlohmann/json.hpp>

namespace vorn {

using Json = nlohmann::ordered_json;

}  // namespace vorn
