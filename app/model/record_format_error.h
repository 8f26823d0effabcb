#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn {

// A JSON object that breaks a record's reading rules. The text names the record, the key and what
// was expected, never the value: records carry account data that must stay out of logs.
class RecordFormatError : public std::runtime_error {
  public:
    RecordFormatError(std::string_view record, std::string_view key, std::string_view expected)
        : std::runtime_error(std::string(record) + "." + std::string(key) + ": expected " +
                             std::string(expected)) {}
};

}  // namespace vorn
