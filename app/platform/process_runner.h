#pragma once

// Runs a program with a time limit and collects its output. The program is found on PATH and
// gets an empty standard input. When the limit passes the process is killed and the run ends in
// core::TimeoutError; a program that cannot be started ends in core::GioError. A run whose
// waiter goes away kills its process too.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/core/task.h"

namespace vorn::platform {

struct ProcessResult {
    std::optional<int> exitCode;  // absent when a signal ended the process
    std::string standardOutput;
    std::string standardError;
};

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    virtual core::Task<ProcessResult> run(std::vector<std::string> arguments,
                                          std::chrono::milliseconds limit) = 0;
};

class GioProcessRunner final : public ProcessRunner {
  public:
    core::Task<ProcessResult> run(std::vector<std::string> arguments,
                                  std::chrono::milliseconds limit) override;
};

}  // namespace vorn::platform
