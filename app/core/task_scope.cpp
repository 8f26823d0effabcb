#include "app/core/task_scope.h"

#include <algorithm>
#include <utility>

#include "app/core/guarded_zone.h"

namespace vorn::core {
namespace detail {

void scopeForget(TaskScope* scope, std::coroutine_handle<> frame) {
    scope->frames_.remove_if([&](RunnerFrame f) { return f.address() == frame.address(); });
}

void detach(RunnerHandle handle) {
    RunnerFrame frame = handle.release();
    if (!frame) {
        return;
    }
    if (frame.done()) {
        destroyFrame(frame);
    } else {
        frame.promise().owner = RunnerPromise::Owner::nobody;
    }
}

void reportEscaped(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        // A cancelled call ended the task; nobody is waiting for an explanation.
    } catch (...) {
        reportZoneError(std::current_exception());
    }
}

}  // namespace detail

void TaskScope::adopt(detail::RunnerHandle runner) {
    detail::RunnerFrame frame = runner.release();
    if (!frame) {
        return;
    }
    if (frame.done()) {
        detail::destroyFrame(frame);
        return;
    }
    frame.promise().owner = detail::RunnerPromise::Owner::scope;
    frame.promise().scope = this;
    frames_.push_back(frame);
}

void TaskScope::cancelAll() {
    // Destroying a frame never runs its final step, so no frame removes itself meanwhile; frames
    // that are running right now are destroyed once they suspend (detail::destroyFrame).
    while (!frames_.empty()) {
        detail::RunnerFrame frame = frames_.front();
        frames_.pop_front();
        frame.promise().owner = detail::RunnerPromise::Owner::handle;
        detail::destroyFrame(frame);
    }
}

}  // namespace vorn::core
