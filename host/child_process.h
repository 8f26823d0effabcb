// Small pieces the engine shares for its child processes (xray, the route helper, curl). It waits
// for them on their pidfds, so an exit is seen the moment it happens.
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

// A descriptor that becomes readable when `pid` (a child of ours, not yet collected) ends; -1
// where the kernel has no pidfd_open.
int OpenExitFd(pid_t pid);

// Waits at most `timeout_ms` for `pid` (a child of ours) to end, sleeping on its pidfd, and
// collects it: waitpid's answer (the pid, with `status` filled in; 0 while it still runs; -1 when
// it cannot be collected).
pid_t WaitForExit(pid_t pid, int timeout_ms, int& status);

// Sleeps until `fd` is readable or `timeout_ms` has passed; true when it is readable. Without a
// descriptor (-1) it sleeps a short step of at most `fallback_step_ms`, the old kernels' way.
bool WaitReadable(int fd, int timeout_ms, int fallback_step_ms = 10);

}  // namespace child_process

// A child that the engine (on its worker) and the quick status queries (on the main thread) both
// look at. Only this object collects it, under its lock, so a crashed child is seen as gone at
// the next look instead of staying a zombie that still passes the process test, and no signal
// ever goes to its id once it was collected (the id may belong to someone else by then).
class ChildProcess {
  public:
    explicit ChildProcess(pid_t pid);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Readable from the moment the child ends (its pidfd; -1 on old kernels). For a main-loop
    // watch (g_unix_fd_add) and for poll(); it stays open as long as this object.
    int exit_fd() const { return exit_fd_; }
    // Waits at most `timeout_ms` for the child to end; true once it is collected. A child that
    // ended but cannot be collected (SIGCHLD ignored) ends the wait at once with false.
    bool WaitEnded(int timeout_ms);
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
    const int exit_fd_;
    bool collected_ = false;
};
