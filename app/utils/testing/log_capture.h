#pragma once

// For tests: collects every line handed to AppLogger while it exists (secrets already masked,
// as a switched-on sink would receive them), and switches the log off again when it goes.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/utils/app_logger.h"

namespace vorn::testing {

class LogCapture {
  public:
    LogCapture() {
        AppLogger::setSink([this](const std::string& line) { lines_.push_back(line); });
    }
    ~LogCapture() { AppLogger::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

    // True when some captured line contains `text`.
    bool contains(std::string_view text) const {
        return std::any_of(lines_.begin(), lines_.end(), [text](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

  private:
    std::vector<std::string> lines_;
};

}  // namespace vorn::testing
