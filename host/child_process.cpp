/*
 * Starts children with fork and execve, sleeps on a pidfd until they exit, and collects them with
 * waitpid. The free functions keep no state between calls; ChildProcess adds a lock and a flag
 * that remembers the collection. An exit status can be collected once, so Collect and WaitForExit
 * must stay away from a pid that a ChildProcess holds. Without a pidfd, the waits become short
 * sleeps with a look after each.
 */
#include "host/child_process.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "host/runtime_files.h"

namespace child_process {

void SleepMs(int milliseconds) {
    g_usleep(static_cast<gulong>(milliseconds) * 1000);
}

bool ProcessExists(int pid) {
    if (pid < 1) {
        return false;
    }
    return kill(pid, 0) == 0 || errno == EPERM;
}

void RedirectOutput(int fd) {
    if (fd < 0) {
        // With debug logging xray names every destination: never into the window's output (and
        // from there the user's journal).
        fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
    }
    // The copies made by dup2 do not carry close-on-exec, so output and error survive the exec
    // while the original descriptor is closed.
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

pid_t Spawn(const std::vector<std::string>& argv, const ChildEnvironment& environment,
            const std::string& output_path) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    const char* output = output_path.empty() ? nullptr : output_path.c_str();
    char* const* envp = environment.envp();

    pid_t child = fork();
    if (child == 0) {
        RedirectOutput(output != nullptr ? runtime_files::OpenForAppend(output) : -1);
        execve(arguments[0], arguments.data(), envp);
        // _exit skips the exit handlers and the unflushed stdio buffers copied from the parent,
        // which exit would run and write a second time.
        _exit(127);
    }
    return child;
}

bool Collect(pid_t pid) {
    int status = 0;
    // waitpid reads 0 and negative ids as groups of children, so without the first test the -1 of
    // a failed fork could collect some other child.
    return pid > 0 && waitpid(pid, &status, WNOHANG) == pid;
}

int OpenExitFd(pid_t pid) {
    // pidfd_open's descriptors are close-on-exec already.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool WaitReadable(int fd, int timeout_ms, int fallback_step_ms) {
    if (fd < 0) {
        SleepMs(std::clamp(timeout_ms, 0, fallback_step_ms));
        return false;
    }
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, std::max(0, timeout_ms));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

pid_t WaitForExit(pid_t pid, int timeout_ms, int& status) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    const int fd = OpenExitFd(pid);
    pid_t result = 0;
    for (;;) {
        result = waitpid(pid, &status, WNOHANG);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The look comes before this test, so a timeout of 0 still collects a child that has
        // already ended.
        if (result != 0 || left <= 0) {
            break;
        }
        // Without a pidfd, 25 ms left means sleeps of about 10, 10 and 5 ms, with a waitpid after
        // each.
        WaitReadable(fd, static_cast<int>(left));
    }
    if (fd >= 0) {
        close(fd);
    }
    return result;
}

}  // namespace child_process

ChildProcess::ChildProcess(pid_t pid) : pid_(pid), exit_fd_(child_process::OpenExitFd(pid)) {}

ChildProcess::~ChildProcess() {
    if (exit_fd_ >= 0) {
        close(exit_fd_);
    }
}

bool ChildProcess::WaitEnded(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    for (;;) {
        // The lock is held only for this look and not during the sleep below, so Signal and
        // Running on another thread need not wait for the timeout.
        if (Ended()) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        // Readable but not collectable: the kernel reaped it itself, and no wait will change that.
        if (child_process::WaitReadable(exit_fd_, static_cast<int>(left)) && !Ended()) {
            return false;
        }
    }
}

bool ChildProcess::LookLocked() {
    if (collected_) {
        return false;
    }
    int status = 0;
    const pid_t result = waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
        collected_ = true;
        return false;
    }
    // Here 0 means still running; ECHILD means there is nothing to collect, and only then does the
    // process test decide.
    return result == 0 || (errno == ECHILD && child_process::ProcessExists(pid_));
}

bool ChildProcess::Ended() {
    std::lock_guard lock(mutex_);
    LookLocked();
    return collected_;
}

bool ChildProcess::Running() {
    std::lock_guard lock(mutex_);
    return LookLocked();
}

void ChildProcess::Signal(int signal) {
    std::lock_guard lock(mutex_);
    if (!collected_) {
        kill(pid_, signal);
    }
}
