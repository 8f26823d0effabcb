#pragma once

// Byte amounts as the admin console shows them: units of 1024 with two decimals, the unit names
// of the language in force.
#include <cstdint>
#include <string>

namespace vorn::ui {

// "1.50 KB", "512 B", "2.00 ГБ".
std::string fmtBytes(std::int64_t bytes);

}  // namespace vorn::ui
