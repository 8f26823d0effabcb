// The helper's own process (what it inherits is reset, security rule 1 in docs/architecture.md),
// its clock (rule 10) and the commands it runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "route_helper/helper.h"
#include "route_helper/protocol.h"

namespace route_helper {

Clock::time_point g_deadline = Clock::time_point::max();
Clock::time_point g_finalDeadline = Clock::time_point::max();
volatile sig_atomic_t g_commandGroup = 0;

namespace {

constexpr const char* kSafePath = "/usr/sbin:/usr/bin:/sbin:/bin";

constexpr auto kBackstopMargin = std::chrono::milliseconds(500);

// Ignored and blocked signals and running interval timers survive exec, into the helper and on
// into every command it starts. An ignored SIGCHLD lets the kernel reap a command before the
// helper can, so every command would look failed; a pending alarm would end the helper between
// two route changes.
void resetSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        // SIGKILL, SIGSTOP and the C library's own signals refuse; they need no reset.
        sigaction(signal, &standard, nullptr);
    }
    // Where a file size limit cannot be lifted (below), a write past it fails with EFBIG and the
    // start ends with exit 5 and its temporary file removed, instead of SIGXFSZ killing the helper
    // halfway through its state file.
    signal(SIGXFSZ, SIG_IGN);
    // A command that exits before reading all of its input (nft) must not end the helper.
    signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const itimerval off{};
    for (const int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) {
        setitimer(timer, &off, nullptr);
    }
}

// Resource limits survive exec too. A file size limit breaks the state file and the log, and
// limits on descriptors, memory, stack or CPU time make a pipe, a fork or an exec fail between
// two route changes. Each is lifted to unlimited where root may (the set-user-ID bit already
// gives that, unless the machine withholds CAP_SYS_RESOURCE), else the soft limit to the hard
// one.
void liftLimits() {
    struct Lift {
        int resource;
        rlim_t wanted;
    };
    // Descriptors have no unlimited value; the helper needs only a few.
    constexpr Lift kLifts[] = {{RLIMIT_FSIZE, RLIM_INFINITY}, {RLIMIT_NOFILE, 1024},
                               {RLIMIT_AS, RLIM_INFINITY},    {RLIMIT_DATA, RLIM_INFINITY},
                               {RLIMIT_STACK, RLIM_INFINITY}, {RLIMIT_CPU, RLIM_INFINITY}};
    for (const Lift& lift : kLifts) {
        rlimit current{};
        if (getrlimit(lift.resource, &current) != 0) {
            continue;
        }
        const rlim_t most = std::max(current.rlim_max, lift.wanted);
        const rlimit lifted{most, most};
        if (setrlimit(lift.resource, &lifted) != 0) {
            const rlimit soft{current.rlim_max, current.rlim_max};
            setrlimit(lift.resource, &soft);
        }
    }
}

// The backstop behind the helper's own deadlines: whatever hangs, the run ends with 17.
extern "C" void onAlarm(int) {
    if (g_commandGroup > 0) {
        kill(-g_commandGroup, SIGKILL);
    }
    static const char kText[] = "[helper] ran out of its time limit\n";
    if (write(STDERR_FILENO, kText, sizeof kText - 1) < 0) {
        // Nothing left to tell it to.
    }
    _exit(protocol::kExitOutOfTime);
}

}  // namespace

std::string findProgram(const std::string& name) {
    if (name.front() == '/') {
        return access(name.c_str(), X_OK) == 0 ? name : "";
    }
    std::istringstream directories(kSafePath);
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string path = directory + "/" + name;
        struct stat entry {};
        if (stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
            access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

namespace {

// Runs a command by fork and execve with an argument vector (or `work` in the forked child, the
// command then only names it), its standard output and error collected together, until `ends`.
// A command that overruns is killed with its whole process group; at the run's own deadline the
// run ends with OutOfTime, at an earlier `ends` only the command does (`timedOut`).
Outcome runUntil(const Command& command, const std::string& path, const std::function<int()>* work,
                 Clock::time_point ends) {
    Outcome outcome;
    if (Clock::now() >= g_deadline) {
        throw OutOfTime{};
    }
    int output[2];
    int input[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return outcome;
    }
    if (pipe2(input, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return outcome;
    }
    std::vector<char*> argv;
    std::string name = command.program.substr(command.program.rfind('/') + 1);
    argv.push_back(name.data());
    std::vector<std::string> args = command.args;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::string pathVariable = std::string("PATH=") + kSafePath;
    char* withPath[] = {pathVariable.data(), nullptr};
    char* empty[] = {nullptr};

    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // The helper ignores these for itself; a command starts with the defaults.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        if (work != nullptr) {
            _exit((*work)());
        }
        execve(path.c_str(), argv.data(), command.emptyEnvironment ? empty : withPath);
        _exit(127);
    }
    close(output[1]);
    close(input[0]);
    int readEnd = output[0];
    int writeEnd = input[1];
    if (pid < 0) {
        closeIfOpen(readEnd);
        closeIfOpen(writeEnd);
        return outcome;
    }
    setpgid(pid, pid);
    g_commandGroup = pid;
    // Without a pidfd (an old kernel) the exit is looked for every few milliseconds.
    int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    fcntl(readEnd, F_SETFL, O_NONBLOCK);
    fcntl(writeEnd, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (command.input.empty()) {
        closeIfOpen(writeEnd);
    }
    auto collect = [&outcome, &readEnd] {
        char buffer[4096];
        const ssize_t got = read(readEnd, buffer, sizeof buffer);
        if (got > 0) {
            outcome.output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            closeIfOpen(readEnd);
        }
    };
    int status = 0;
    bool reaped = false;
    bool exited = false;
    while (!exited) {
        if (Clock::now() >= ends) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            g_commandGroup = 0;
            closeIfOpen(readEnd);
            closeIfOpen(writeEnd);
            closeIfOpen(processFd);
            if (ends < g_deadline) {
                outcome.timedOut = true;
                return outcome;
            }
            notice("command ran out of time and was ended: " + command.text());
            throw OutOfTime{};
        }
        pollfd watched[3] = {{readEnd, POLLIN, 0}, {writeEnd, POLLOUT, 0}, {processFd, POLLIN, 0}};
        const int wait =
            processFd >= 0 ? millisecondsUntil(ends) : std::min(10, millisecondsUntil(ends));
        // poll() skips the entries whose descriptor is -1.
        if (poll(watched, 3, wait) < 0 && errno != EINTR) {
            break;
        }
        if (readEnd >= 0 && watched[0].revents != 0) {
            collect();
        }
        if (writeEnd >= 0 && watched[1].revents != 0) {
            const ssize_t sent =
                write(writeEnd, command.input.data() + written, command.input.size() - written);
            if (sent > 0) {
                written += static_cast<size_t>(sent);
            }
            if ((sent < 0 && errno != EAGAIN) || written == command.input.size()) {
                closeIfOpen(writeEnd);
            }
        }
        if (processFd >= 0) {
            exited = watched[2].revents != 0;
        } else {
            reaped = exited = waitpid(pid, &status, WNOHANG) == pid;
        }
    }
    // What the command wrote before it exited is still in the pipe; a process it left behind
    // holding the pipe is not waited for.
    while (readEnd >= 0) {
        collect();
    }
    closeIfOpen(writeEnd);
    closeIfOpen(processFd);
    if (!reaped) {
        reaped = waitpid(pid, &status, 0) == pid;
    }
    g_commandGroup = 0;
    outcome.status = reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output = trim(outcome.output);
    return outcome;
}

}  // namespace

// Within the time left of this run; a command that overruns ends the run with OutOfTime.
Outcome run(const Command& command) {
    const std::string path = findProgram(command.program);
    if (path.empty()) {
        Outcome missing;
        missing.output = command.program + ": not found";
        return missing;
    }
    return runUntil(command, path, nullptr, g_deadline);
}

// Work that may hang (a name lookup) in a child of its own, ended at its own limit inside the
// run's; its standard output is the outcome's.
Outcome runInChild(const std::string& name, const std::function<int()>& work,
                   Clock::duration limit) {
    return runUntil({name, {}, "", false}, "", &work, std::min(g_deadline, Clock::now() + limit));
}

bool runOk(const Command& command, bool required) {
    const Outcome outcome = run(command);
    if (outcome.status == 0) {
        return true;
    }
    notice("command failed: " + command.text());
    if (!outcome.output.empty()) {
        writeLine(stderr, outcome.output);
    }
    return !required;
}

Command ip(std::vector<std::string> args) {
    return {"ip", std::move(args), "", false};
}

std::string idsText() {
    return "real uid=" + std::to_string(getuid()) + " effective uid=" + std::to_string(geteuid()) +
           " real gid=" + std::to_string(getgid()) + " effective gid=" + std::to_string(getegid());
}

// The caller controls everything a process inherits. Before any privileged work, and before the
// first line is written: default signals and lifted limits (above), a fixed PATH, descriptors
// 0-2 open so no file we open can land on them, no other inherited descriptor, and a known
// working directory and umask.
void sanitizeProcess() {
    resetSignals();
    liftLimits();
    clearenv();
    setenv("PATH", kSafePath, 1);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
    if (close_range(3, ~0U, 0) != 0) {
        const long limit = sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
            close(static_cast<int>(fd));
        }
    }
    if (chdir("/") != 0) {
        // Only relative paths would depend on it, and the helper uses none.
    }
    umask(022);
}

void startClock(int limitSeconds, Clock::duration reserve) {
    const auto begun = Clock::now();
    const auto limit = std::chrono::seconds(limitSeconds);
    g_deadline = begun + limit - reserve;
    g_finalDeadline = begun + limit - kBackstopMargin;
    struct sigaction action {};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(static_cast<unsigned>(limitSeconds));
}

}  // namespace route_helper
