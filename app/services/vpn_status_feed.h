#pragma once

// A change-only feed of the engine's running state. Where the engine can report a change itself
// (the watch), the feed waits on it: the first state at once, then each change the moment the
// engine sees it (an engine that ends is seen on its exit, not at a poll). Otherwise it polls:
// one poll per period, the first one period after listen(); while a poll waits for its answer
// no further poll starts, and the next one comes one period after it answered. The first answer
// is always delivered, later ones only when they differ from the last delivered one.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/task.h"
#include "app/core/task_scope.h"

namespace vorn {

// Ends the feed when cancelled or destroyed: the poll loop stops at once, a poll that is still
// waiting is abandoned, and no further value is delivered.
class VpnStatusSubscription {
  public:
    VpnStatusSubscription() = default;
    explicit VpnStatusSubscription(std::unique_ptr<core::TaskScope> loop)
        : loop_(std::move(loop)) {}

    void cancel() { loop_.reset(); }
    bool active() const { return loop_ != nullptr; }

  private:
    std::unique_ptr<core::TaskScope> loop_;
};

class VpnStatusFeed {
  public:
    using Poll = std::function<core::Task<bool>()>;
    // The state once it differs from `known` (at once without one); nullopt when the engine
    // cannot watch, and the feed polls from then on.
    using Watch = std::function<core::Task<std::optional<bool>>(std::optional<bool> known)>;

    VpnStatusFeed(Poll poll, std::chrono::milliseconds period);
    VpnStatusFeed(Poll poll, Watch watch, std::chrono::milliseconds period);

    // Starts a poll loop of its own for this listener; `onStatus` receives the first state and
    // every change. It may cancel the subscription from inside.
    [[nodiscard]] VpnStatusSubscription listen(std::function<void(bool running)> onStatus) const;

  private:
    Poll poll_;
    Watch watch_;
    std::chrono::milliseconds period_;
};

}  // namespace vorn
