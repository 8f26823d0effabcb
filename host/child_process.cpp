#include "host/child_process.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
        _exit(127);
    }
    return child;
}

bool Collect(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace child_process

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
