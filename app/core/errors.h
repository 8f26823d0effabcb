#pragma once

// Failures that the runtime itself produces. Cancelled is deliberately not a runtime_error:
// a cancelled call is an outcome of its own and must never reach the code that turns errors
// into user messages.
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>

namespace vorn::core {

// A time limit passed before the awaited work finished.
class TimeoutError : public std::runtime_error {
  public:
    explicit TimeoutError(std::chrono::milliseconds limit)
        : std::runtime_error("Timed out after " + std::to_string(limit.count()) + " ms"),
          limit_(limit) {}
    std::chrono::milliseconds limit() const { return limit_; }

  private:
    std::chrono::milliseconds limit_;
};

// The awaited call was cancelled through its GCancellable.
class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "Operation was cancelled"; }
};

// True for a failure that is a cancellation (and false for none), so callers can let it pass
// instead of reporting it.
inline bool isCancellation(const std::exception_ptr& failure) {
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A task was awaited that holds no result: empty, moved from, or already awaited once.
class TaskError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// The owner of a shared operation went away while callers were still waiting for it.
class AbandonedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace vorn::core
