/*
 * Thin GLib and POSIX wrappers for sleeping, testing a process and redirecting output.
 */
#include "host/child_process.h"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace child_process {

void SleepMs(int milliseconds) {
    g_usleep(static_cast<gulong>(milliseconds) * 1000);
}

bool ProcessExists(int pid) {
    if (pid < 1) {
        return false;
    }
    // A child that has exited but is not yet reaped still counts.
    return kill(pid, 0) == 0 || errno == EPERM;
}

void RedirectOutput(int fd) {
    if (fd < 0) {
        return;
    }
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

}  // namespace child_process
