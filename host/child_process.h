// Small pieces the engine shares for its child processes (xray, the route helper, curl), which it
// waits for by polling at fixed intervals.
#pragma once

namespace child_process {

void SleepMs(int milliseconds);

// The process test: false for an id below 1; true when signal 0 reaches the process, or when it
// exists but belongs to someone else (EPERM).
bool ProcessExists(int pid);

// In a forked child: makes `fd` the standard output and error and closes it; with -1 (the file
// could not be opened) the inherited ones stay. Async-signal-safe.
void RedirectOutput(int fd);

}  // namespace child_process
