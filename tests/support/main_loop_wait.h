#pragma once

// Lets a test wait for asynchronous work (a coroutine, an HTTP exchange) the way the app does:
// by running the thread-default GLib main context, never by sleeping.
#include <chrono>
#include <functional>

namespace vorn::test_service {

// Iterates the thread-default main context until `done` holds or `limit` has passed; returns
// whether `done` held. A test asserts on the result, so a hang fails instead of blocking.
[[nodiscard]] bool runLoopUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Iterates the thread-default main context for `duration`, to let late events (that must be
// ignored) arrive.
void runLoopFor(std::chrono::milliseconds duration);

}  // namespace vorn::test_service
