#pragma once

// The one sink of the app's diagnostic lines. In this product the sink is switched off: every
// line is accepted and written nowhere. Callers still build their lines in full and usually
// await log() before they go on, so a sink can be switched on without changing them.
#include <functional>
#include <string>

#include "app/core/task.h"

namespace vorn {

class AppLogger {
  public:
    using Sink = std::function<void(const std::string& line)>;

    // Completes at once. A sink installed with setSink() receives the line, secrets masked (see
    // log_redaction.h); a sink that throws makes log() fail with its error.
    static core::Task<void> log(std::string line);

    // Where lines go instead of nowhere; an empty sink switches the log off again. For tests,
    // which read what the app logged (testing/log_capture.h).
    static void setSink(Sink sink);

    // For tests that scan for leaked secrets: sees every line as it was handed over, before the
    // masking. A scan of masked lines misses exactly the leaks the masking hides (a password
    // under its key, a token or client id of a recognised shape), and the masking is only the
    // last line of defence. An empty observer ends the watch.
    static void setUnmaskedObserver(Sink observer);
};

}  // namespace vorn
