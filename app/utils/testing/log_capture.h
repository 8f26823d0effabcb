#pragma once

// For tests: collects every line handed to AppLogger while it exists, both as a switched-on sink
// would receive it (secrets masked) and as it was handed over (for secret scans), and switches
// the log off again when it goes.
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
        AppLogger::setUnmaskedObserver(
            [this](const std::string& line) { unmaskedLines_.push_back(line); });
    }
    ~LogCapture() {
        AppLogger::setSink({});
        AppLogger::setUnmaskedObserver({});
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Secrets masked.
    const std::vector<std::string>& lines() const { return lines_; }
    // As handed over, before the masking: what a secret scan must read.
    const std::vector<std::string>& unmaskedLines() const { return unmaskedLines_; }
    void clear() {
        lines_.clear();
        unmaskedLines_.clear();
    }

    // True when some captured line contains `text`.
    bool contains(std::string_view text) const {
        return std::any_of(lines_.begin(), lines_.end(), [text](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

  private:
    std::vector<std::string> lines_;
    std::vector<std::string> unmaskedLines_;
};

}  // namespace vorn::testing
