// Small pieces the engine shares for its child processes (xray, the route helper, curl), which it
// waits for by polling at fixed intervals.
#pragma once

namespace child_process {

void SleepMs(int milliseconds);

// In a forked child: makes `fd` the standard output and error and closes it; with -1 (the file
// could not be opened) the inherited ones stay. Async-signal-safe.
void RedirectOutput(int fd);

}  // namespace child_process
