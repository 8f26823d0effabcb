// Small pieces the engine shares for its child processes (xray, the route helper, ip, curl),
// which it waits for by polling at fixed intervals.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/child_environment.h"

namespace child_process {

void SleepMs(int milliseconds);

// The process test: false for an id below 1; true when signal 0 reaches the process, or when it
// exists but belongs to someone else (EPERM).
bool ProcessExists(int pid);

// In a forked child: makes `fd` the standard output and error and closes it; with -1 (the file
// could not be opened) they go to /dev/null, never to the window's own. Async-signal-safe.
void RedirectOutput(int fd);

// Forks and runs `argv[0]` (a path; nothing is searched) with exactly `argv` and `environment`,
// its standard output and error appended to `output_path` by the rules of runtime_files (an
// empty path, or a file that cannot be had: /dev/null). Everything the child needs is prepared
// before the fork, so only async-signal-safe calls run between fork and exec. A failed exec ends
// the child with status 127. The child's id, or -1 when the fork failed.
pid_t Spawn(const std::vector<std::string>& argv, const ChildEnvironment& environment,
            const std::string& output_path);

// True when `pid` (a child of ours) has ended and is collected now, without waiting.
bool Collect(pid_t pid);

}  // namespace child_process

// A child that the engine (on its worker) and the quick status queries (on the main thread) both
// look at. Only this object collects it, under its lock, so a crashed child is seen as gone at
// the next look instead of staying a zombie that still passes the process test, and no signal
// ever goes to its id once it was collected (the id may belong to someone else by then).
class ChildProcess {
  public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}

    pid_t pid() const { return pid_; }
    // Collects it when it has ended; true once it was collected, by this call or an earlier one.
    bool Ended();
    // Not ended. A child we cannot collect at all (the kernel reaps it when SIGCHLD is ignored)
    // falls back to the process test.
    bool Running();
    // Sends `signal` unless it was collected.
    void Signal(int signal);

  private:
    // Collects it when it has ended; whether it still runs. Holds `mutex_`.
    bool LookLocked();

    std::mutex mutex_;
    const pid_t pid_;
    bool collected_ = false;
};
