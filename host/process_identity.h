// Processes that are not our children: a process told apart from any later one that gets its id
// (the id and the start time the kernel gives it, field 22 of /proc/PID/stat, clock ticks since
// boot), and how to end one.
#pragma once

#include <sys/types.h>

#include <optional>

struct ProcessIdentity {
    pid_t pid = 0;
    unsigned long long start_time = 0;

    bool operator==(const ProcessIdentity&) const = default;
};

// The process with this id now; nullopt when there is none (or it has ended and waits to be
// collected: a zombie is dead).
std::optional<ProcessIdentity> IdentityOf(pid_t pid);

// The process is still the one named, and alive.
bool StillRuns(const ProcessIdentity& process);

// Ends the process named (SIGTERM, then SIGKILL after `term_wait_ms`), through a pidfd opened
// while it was still the one named, so no signal reaches a process that took its id later.
// True once it has ended (or was gone already).
bool EndProcess(const ProcessIdentity& process, int term_wait_ms, int kill_wait_ms);
