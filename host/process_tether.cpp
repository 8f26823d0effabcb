#include "host/process_tether.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace process_tether {
namespace {

// The pipe whose write end this program holds until it ends. Both ends are close-on-exec, so no
// program we start keeps the write end open; a tether closes its own copy first thing.
struct LifeLine {
    std::mutex mutex;
    pid_t owner = 0;
    int read_end = -1;
    int write_end = -1;
};

// The read end for this process; -1 when no pipe could be made. A forked copy of the program
// (a test's child) gets a line of its own: the one it inherited is its parent's.
int LifeLineReadEnd() {
    static LifeLine line;
    std::lock_guard lock(line.mutex);
    if (line.owner != getpid()) {
        if (line.read_end >= 0) {
            close(line.read_end);
            close(line.write_end);
        }
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) != 0) {
            ends[0] = ends[1] = -1;
        }
        line.owner = getpid();
        line.read_end = ends[0];
        line.write_end = ends[1];
    }
    return line.read_end;
}

void CloseAllBut(int first, int second) {
    const unsigned low = static_cast<unsigned>(std::min(first, second));
    const unsigned high = static_cast<unsigned>(std::max(first, second));
    // A range whose end comes before its start is refused and closes nothing.
    if (low > 0) {
        syscall(SYS_close_range, 0u, low - 1, 0u);
    }
    syscall(SYS_close_range, low + 1, high - 1, 0u);
    syscall(SYS_close_range, high + 1, ~0u, 0u);
}

void SignalChild(int child, int signal) {
    syscall(SYS_pidfd_send_signal, child, signal, nullptr, 0u);
}

// The tether itself, in the forked child: only async-signal-safe calls, never returns. Its
// standard descriptors go too, so it keeps no pipe of the program's open.
[[noreturn]] void Watch(int life_line, int child) {
    CloseAllBut(life_line, child);
    prctl(PR_SET_NAME, "vorn_vpn tether", 0, 0, 0);
    pollfd watched[2] = {{child, POLLIN, 0}, {life_line, POLLIN, 0}};
    for (;;) {
        const int ready = poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || watched[0].revents != 0) {
            _exit(0);
        }
        if (watched[1].revents != 0) {
            break;
        }
    }
    SignalChild(child, SIGTERM);
    pollfd ended{child, POLLIN, 0};
    while (poll(&ended, 1, kTermGraceMs) < 0 && errno == EINTR) {
    }
    if (ended.revents == 0) {
        SignalChild(child, SIGKILL);
    }
    _exit(0);
}

}  // namespace

pid_t Tether(int child_exit_fd) {
    const int life_line = LifeLineReadEnd();
    if (child_exit_fd < 0 || life_line < 0) {
        return -1;
    }
    const pid_t tether = fork();
    if (tether == 0) {
        Watch(life_line, child_exit_fd);
    }
    return tether;
}

}  // namespace process_tether
