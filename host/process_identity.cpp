#include "host/process_identity.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "host/child_process.h"

std::optional<ProcessIdentity> IdentityOf(pid_t pid) {
    if (pid < 1) {
        return std::nullopt;
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size() - 1);
    close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    // The name in parentheses may hold anything, spaces and parentheses too: the fields begin
    // after the last ")". From there, field 3 (the state) is the first.
    const std::string_view stat(buffer.data(), static_cast<std::size_t>(got));
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = stat.substr(name_end + 1);
    std::string_view field;
    for (int number = 3; number <= 22; ++number) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(begin);
        const std::size_t end = rest.find(' ');
        field = rest.substr(0, end);
        if (number == 3 && (field == "Z" || field == "X")) {
            return std::nullopt;
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    try {
        std::size_t used = 0;
        const unsigned long long start_time = std::stoull(std::string(field), &used);
        if (used != field.size()) {
            return std::nullopt;
        }
        return ProcessIdentity{pid, start_time};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool StillRuns(const ProcessIdentity& process) {
    return IdentityOf(process.pid) == process;
}

bool EndProcess(const ProcessIdentity& process, int term_wait_ms, int kill_wait_ms) {
    const int fd = child_process::OpenExitFd(process.pid);
    if (fd < 0) {
        return !StillRuns(process);
    }
    // Checked once the descriptor holds the process: from here on it cannot be another one.
    bool ended = !StillRuns(process);
    const std::pair<int, int> steps[] = {{SIGTERM, term_wait_ms}, {SIGKILL, kill_wait_ms}};
    for (const auto& [signal, wait_ms] : steps) {
        if (ended) {
            break;
        }
        syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0u);
        ended = child_process::WaitReadable(fd, wait_ms);
    }
    close(fd);
    return ended;
}
