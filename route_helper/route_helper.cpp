// route_helper: switches the machine's default routes and DNS to the VPN's TUN interface, blocks
// every other way out while a session should be up, and puts everything back. Installed setuid
// root; everything here runs with full privileges, so it trusts no part of the caller's
// environment, runs its commands without a shell and re-validates every value it passes on.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kTunInterface = "vorn_vpn0";
// The state lives in a directory that only root can write to, so no other user can plant,
// replace or block the file there.
constexpr const char* kStateDirectory = "/run/vorn_vpn";
constexpr const char* kStateFilePath = "/run/vorn_vpn/vorn_vpn_route_state_linux.txt";
// One run of the helper at a time, machine-wide (security rule 8 in docs/architecture.md).
constexpr const char* kLockPath = "/run/vorn_vpn/lock";
constexpr auto kLockWait = std::chrono::seconds(30);
// Where earlier helpers kept the state: a machine upgraded in the middle of a session still has its
// routes saved there, so stop reads it while the file above is absent.
constexpr const char* kLegacyStateFilePath = "/tmp/vorn_vpn_route_state_linux.txt";
// The most the helper ever writes (a few hundred bytes as a rule); a larger file is not its own.
constexpr size_t kStateFileMaxBytes = 4096;
constexpr const char* kSafePath = "/usr/sbin:/usr/bin:/sbin:/bin";
// nftables is found at its one packaged path, never through a search.
constexpr const char* kNftPath = "/usr/sbin/nft";
constexpr const char* kTableName = "inet vorn_vpn";
constexpr auto kTunWait = std::chrono::seconds(10);

// The helper's own limits (security rule 10 in docs/architecture.md): the caller cannot signal a
// set-user-ID child, so only the helper can end a run that hangs. A start keeps the last seconds of
// its limit for undoing what it changed.
constexpr int kStartLimitSeconds = 20;
constexpr int kOtherLimitSeconds = 15;
constexpr auto kStartUndoReserve = std::chrono::seconds(4);
constexpr auto kOtherReserve = std::chrono::seconds(1);
constexpr auto kBackstopMargin = std::chrono::milliseconds(500);

constexpr int kExitNoLock = 14;
constexpr int kExitNotOwner = 15;
constexpr int kExitNoNftables = 16;
constexpr int kExitOutOfTime = 17;
constexpr int kExitNoSession = 18;

using Clock = std::chrono::steady_clock;

struct DefaultRoute {
    bool valid = false;
    std::string iface;
    std::string gateway;
};

// The process that ran the helper: its parent, named by pid and start time so that a reused pid
// is never mistaken for it.
struct Owner {
    pid_t pid = 0;
    unsigned long long start = 0;
    uid_t uid = 0;
};

struct SavedState {
    DefaultRoute ipv4;
    DefaultRoute ipv6;
    std::vector<std::string> server_ipv4;
    std::vector<std::string> server_ipv6;
    Owner owner;
    std::vector<std::string> allow_ipv4;
    std::vector<std::string> allow_ipv6;
    bool local_network = true;

    bool routesSaved() const { return ipv4.valid || ipv6.valid; }
};

struct Request {
    std::string verb;
    std::string host;
    std::vector<std::string> allowHosts;
    bool localNetwork = true;
    bool block = true;
    bool keepBlocking = false;
    bool force = false;
};

Owner g_caller;
uid_t g_callerUid = 0;
Clock::time_point g_deadline = Clock::time_point::max();
Clock::time_point g_finalDeadline = Clock::time_point::max();
// The process group of the command that runs now, for the alarm backstop to end with the helper.
volatile sig_atomic_t g_commandGroup = 0;

// A command was ended because the run's time was up.
struct OutOfTime {};

// stdout and stderr usually share one log file; flushing every line keeps their order.
void writeLine(FILE* stream, const std::string& line) {
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void info(const std::string& text) {
    writeLine(stdout, "[helper] " + text);
}
void notice(const std::string& text) {
    writeLine(stderr, "[helper] " + text);
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

// Every address that reaches a command or a rule is parsed and printed anew, so only the
// canonical text of a real address of the family is ever passed on.
std::optional<std::string> canonicalAddress(int family, const std::string& text) {
    unsigned char binary[sizeof(in6_addr)];
    char printed[INET6_ADDRSTRLEN];
    if (inet_pton(family, text.c_str(), binary) != 1 ||
        inet_ntop(family, binary, printed, sizeof printed) == nullptr) {
        return std::nullopt;
    }
    return std::string(printed);
}

// Interface names as the kernel allows them: 1-15 bytes, not "." or "..", no "/", ":" or white
// space. Interface names come from `ip` output and from the state file; nothing else can name a
// real interface. Commands get them as arguments of their own (no shell), and after "--" where
// the command parses options, so a name that begins with "-" is never read as an option.
bool isInterfaceName(const std::string& name) {
    if (name.empty() || name.size() > 15 || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ':' || c == '\0' || std::isspace(static_cast<unsigned char>(c));
    });
}

// A route record whose interface or gateway fails validation is read as if the value were absent.
DefaultRoute sanitized(int family, DefaultRoute route) {
    if (!isInterfaceName(route.iface)) {
        route.iface.clear();
    }
    if (!route.gateway.empty()) {
        route.gateway = canonicalAddress(family, route.gateway).value_or("");
    }
    return route;
}

// ---- Running commands ------------------------------------------------------------------------

struct Command {
    std::string program;  // a name looked up in the fixed PATH, or an absolute path
    std::vector<std::string> args;
    std::string input;  // written to the command's standard input
    bool emptyEnvironment = false;

    std::string text() const {
        std::string joined = program.substr(program.rfind('/') + 1);
        for (const auto& arg : args) {
            joined += " " + arg;
        }
        return joined;
    }
};

struct Outcome {
    int status = -1;  // -1: could not run, or ended by a signal
    std::string output;
};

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

// Runs a command by fork and execve with an argument vector, its standard output and error
// collected together, within the time left of this run. A command that overruns is killed with
// its whole process group, and the run ends with OutOfTime.
Outcome run(const Command& command) {
    Outcome outcome;
    const std::string path = findProgram(command.program);
    if (path.empty()) {
        outcome.output = command.program + ": not found";
        return outcome;
    }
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
        if (Clock::now() >= g_deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            g_commandGroup = 0;
            closeIfOpen(readEnd);
            closeIfOpen(writeEnd);
            closeIfOpen(processFd);
            notice("command ran out of time and was ended: " + command.text());
            throw OutOfTime{};
        }
        pollfd watched[3] = {{readEnd, POLLIN, 0}, {writeEnd, POLLOUT, 0}, {processFd, POLLIN, 0}};
        const int wait = processFd >= 0 ? millisecondsUntil(g_deadline)
                                        : std::min(10, millisecondsUntil(g_deadline));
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

// ---- Addresses -------------------------------------------------------------------------------

std::string joinCsv(const std::vector<std::string>& items) {
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        joined += (i == 0 ? "" : ",") + items[i];
    }
    return joined;
}

std::vector<std::string> splitCsv(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string::npos ? text.size() : comma;
        const std::string item = trim(text.substr(start, end - start));
        if (!item.empty()) {
            items.push_back(item);
        }
        start = end + 1;
    }
    return items;
}

void appendUnique(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) {
        list.push_back(item);
    }
}

// Only the addresses of the family that parse; a hand-edited state cannot put text into a rule.
std::vector<std::string> canonicalList(int family, const std::vector<std::string>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        if (const auto address = canonicalAddress(family, item)) {
            appendUnique(result, *address);
        }
    }
    return result;
}

bool resolveHost(const std::string& hostText, std::vector<std::string>& ipv4,
                 std::vector<std::string>& ipv6) {
    std::string host = trim(hostText);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) {
        return false;
    }
    if (canonicalAddress(AF_INET, host)) {
        ipv4.push_back(host);
        return true;
    }
    if (canonicalAddress(AF_INET6, host)) {
        ipv6.push_back(host);
        return true;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &results);
    if (error != 0) {
        notice("getaddrinfo failed for host: " + host + " error: " + gai_strerror(error));
        return false;
    }
    std::vector<std::string> seenIpv4;
    std::vector<std::string> seenIpv6;
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        char printed[INET6_ADDRSTRLEN];
        if (entry->ai_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, printed, sizeof printed) != nullptr &&
                std::find(seenIpv4.begin(), seenIpv4.end(), printed) == seenIpv4.end()) {
                seenIpv4.push_back(printed);
                ipv4.push_back(printed);
            }
        } else if (entry->ai_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            if (inet_ntop(AF_INET6, &address->sin6_addr, printed, sizeof printed) != nullptr &&
                std::find(seenIpv6.begin(), seenIpv6.end(), printed) == seenIpv6.end()) {
                seenIpv6.push_back(printed);
                ipv6.push_back(printed);
            }
        }
    }
    freeaddrinfo(results);
    return !ipv4.empty() || !ipv6.empty();
}

// ---- Default routes --------------------------------------------------------------------------

// The default routes of a family, in the kernel's order (the first one is in use).
std::vector<DefaultRoute> defaultRoutes(int family) {
    std::vector<DefaultRoute> routes;
    const bool ipv4 = family == AF_INET;
    const Outcome outcome = run(ip({ipv4 ? "-4" : "-6", "route", "show", "default"}));
    if (outcome.status != 0) {
        return routes;
    }
    static const std::regex kViaIpv4(R"(default\s+via\s+([0-9\.]+)\s+dev\s+([^\s]+))");
    static const std::regex kViaIpv6(R"(default\s+via\s+([0-9A-Fa-f:\.]+)\s+dev\s+([^\s]+))");
    static const std::regex kDevOnly(R"(default\s+dev\s+([^\s]+))");
    for (const std::string& line : lines(outcome.output)) {
        DefaultRoute route;
        std::smatch match;
        if (std::regex_search(line, match, ipv4 ? kViaIpv4 : kViaIpv6)) {
            route.gateway = match[1];
            route.iface = match[2];
            route.valid = canonicalAddress(family, route.gateway).has_value();
        } else if (std::regex_search(line, match, kDevOnly)) {
            route.valid = true;
            route.iface = match[1];
        } else {
            continue;
        }
        route = sanitized(family, route);
        // A default route whose interface cannot be named again is left alone: moving it to the
        // tunnel would delete a route that stop could not put back.
        route.valid = route.valid && !route.iface.empty();
        routes.push_back(route);
    }
    return routes;
}

// The route to save and later restore: the first default route that does not lead into the
// tunnel. A route through vorn_vpn0 is never an original route; restored, it would leave the
// machine without a network once the tunnel is gone.
DefaultRoute detectDefaultRoute(int family) {
    for (const DefaultRoute& route : defaultRoutes(family)) {
        if (route.iface != kTunInterface) {
            return route;
        }
    }
    return {};
}

// ---- The state file --------------------------------------------------------------------------

std::string stateFileText(const SavedState& state) {
    auto flag = [](bool value) { return value ? "1" : "0"; };
    std::string text;
    text += std::string("ipv4_valid=") + flag(state.ipv4.valid) + "\n";
    text += "ipv4_iface=" + state.ipv4.iface + "\n";
    text += "ipv4_gateway=" + state.ipv4.gateway + "\n";
    text += std::string("ipv6_valid=") + flag(state.ipv6.valid) + "\n";
    text += "ipv6_iface=" + state.ipv6.iface + "\n";
    text += "ipv6_gateway=" + state.ipv6.gateway + "\n";
    text += "server_ipv4=" + joinCsv(state.server_ipv4) + "\n";
    text += "server_ipv6=" + joinCsv(state.server_ipv6) + "\n";
    text += "owner_pid=" + std::to_string(state.owner.pid) + "\n";
    text += "owner_start=" + std::to_string(state.owner.start) + "\n";
    text += "owner_uid=" + std::to_string(state.owner.uid) + "\n";
    text += "allow_ipv4=" + joinCsv(state.allow_ipv4) + "\n";
    text += "allow_ipv6=" + joinCsv(state.allow_ipv6) + "\n";
    text += std::string("local_network=") + flag(state.local_network) + "\n";
    return text;
}

bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

enum class DirectoryState { missing, untrusted, trusted };

// The state directory is trusted only while nobody but root can change what it holds: a real
// directory (not a link), owned by root, writable by neither group nor others.
DirectoryState stateDirectory() {
    const int fd = open(kStateDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? DirectoryState::missing : DirectoryState::untrusted;
    }
    struct stat info {};
    const bool trusted = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == 0 &&
                         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    close(fd);
    return trusted ? DirectoryState::trusted : DirectoryState::untrusted;
}

bool prepareStateDirectory() {
    if (mkdir(kStateDirectory, 0755) != 0 && errno != EEXIST) {
        return false;
    }
    return stateDirectory() == DirectoryState::trusted;
}

// The file is created exclusively under a fresh name and renamed into place, so the path never
// holds a half-written state: a helper killed mid-write would otherwise leave a file whose
// missing gateway line makes the next stop replace a working default route with a broken one.
// rename() replaces whatever entry is at the path, a symbolic link included, without following it.
bool saveState(const SavedState& state) {
    // Stop and the watchdog refuse a larger file (see readStateFile). Saved anyway, it would be a
    // state that no stop can read, and the default route it replaced would be lost.
    const std::string text = stateFileText(state);
    if (text.size() > kStateFileMaxBytes || !prepareStateDirectory()) {
        return false;
    }
    std::string temporary = std::string(kStateFilePath) + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = fchmod(fd, 0644) == 0 && writeAll(fd, text) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), kStateFilePath) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Reads at most `limit` bytes; false on a read error.
bool readAtMost(int fd, size_t limit, std::string& content) {
    char buffer[512];
    while (content.size() < limit) {
        const ssize_t count = read(fd, buffer, std::min(sizeof buffer, limit - content.size()));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

// A number field; anything but plain decimal digits reads as 0 (no owner).
unsigned long long decimal(const std::string& text) {
    if (text.empty() || text.size() > 20 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::strtoull(text.c_str(), nullptr, 10);
}

SavedState parseState(const std::string& content) {
    SavedState state;
    for (const std::string& raw : lines(content)) {
        const std::string line = trim(raw);
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "ipv4_valid") {
            state.ipv4.valid = value == "1";
        } else if (key == "ipv4_iface") {
            state.ipv4.iface = value;
        } else if (key == "ipv4_gateway") {
            state.ipv4.gateway = value;
        } else if (key == "ipv6_valid") {
            state.ipv6.valid = value == "1";
        } else if (key == "ipv6_iface") {
            state.ipv6.iface = value;
        } else if (key == "ipv6_gateway") {
            state.ipv6.gateway = value;
        } else if (key == "server_ipv4") {
            state.server_ipv4 = splitCsv(value);
        } else if (key == "server_ipv6") {
            state.server_ipv6 = splitCsv(value);
        } else if (key == "owner_pid") {
            const auto pid = decimal(value);
            state.owner.pid = pid <= 0x3fffffff ? static_cast<pid_t>(pid) : 0;
        } else if (key == "owner_start") {
            state.owner.start = decimal(value);
        } else if (key == "owner_uid") {
            state.owner.uid = static_cast<uid_t>(decimal(value));
        } else if (key == "allow_ipv4") {
            state.allow_ipv4 = splitCsv(value);
        } else if (key == "allow_ipv6") {
            state.allow_ipv6 = splitCsv(value);
        } else if (key == "local_network") {
            state.local_network = value != "0";
        }
    }
    state.ipv4 = sanitized(AF_INET, state.ipv4);
    state.ipv6 = sanitized(AF_INET6, state.ipv6);
    return state;
}

// What a state path holds: nothing, an entry that is no saved state, or the saved state.
struct StateEntry {
    bool present = false;
    std::optional<SavedState> state;
};

// Only a regular file owned by root, no larger than the helper ever writes, counts as saved
// state. The checks are made on the opened descriptor so the entry cannot be swapped between
// check and read, and opening never blocks: a FIFO at the path would otherwise hold the helper
// until someone wrote to it. A planted giant file is refused without being read.
StateEntry readStateFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {errno != ENOENT, std::nullopt};
    }
    struct stat info {};
    std::string content;
    const bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
                        info.st_size <= static_cast<off_t>(kStateFileMaxBytes) &&
                        readAtMost(fd, kStateFileMaxBytes + 1, content) &&
                        content.size() <= kStateFileMaxBytes;
    close(fd);
    if (!usable) {
        return {true, std::nullopt};
    }
    return {true, parseState(content)};
}

struct FoundState {
    SavedState state;
    bool legacy = false;
};

// The state file in the state directory; the legacy one only while that is absent (nothing at
// the path, or no directory yet). A state directory that is not trusted holds no saved state.
std::optional<FoundState> readState() {
    StateEntry entry;
    switch (stateDirectory()) {
        case DirectoryState::missing:
            break;
        case DirectoryState::untrusted:
            entry.present = true;
            break;
        case DirectoryState::trusted:
            entry = readStateFile(kStateFilePath);
            break;
    }
    if (entry.present) {
        return entry.state ? std::optional<FoundState>(FoundState{*entry.state, false})
                           : std::nullopt;
    }
    const StateEntry legacy = readStateFile(kLegacyStateFilePath);
    return legacy.state ? std::optional<FoundState>(FoundState{*legacy.state, true}) : std::nullopt;
}

void removeState(const std::optional<FoundState>& saved) {
    if (stateDirectory() == DirectoryState::trusted) {
        unlink(kStateFilePath);
    }
    // A legacy file is removed only when it was the state restored from: any other entry in
    // /tmp may belong to somebody else.
    if (saved && saved->legacy) {
        unlink(kLegacyStateFilePath);
    }
}

// ---- Owners ----------------------------------------------------------------------------------

// Field 22 of /proc/PID/stat, the process's start time; none for a process that is gone or a
// zombie (it runs nothing any more and its pid is about to be free).
std::optional<unsigned long long> processStartTime(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text)) {
        return std::nullopt;
    }
    // The command name (field 2) may hold blanks and parentheses; the fields after it do not.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> after;
    for (std::string field; fields >> field;) {
        after.push_back(field);
    }
    // after[0] is field 3 (the state), so field 22 is after[19].
    if (after.size() < 20 || after[0] == "Z" || after[0] == "X") {
        return std::nullopt;
    }
    return decimal(after[19]);
}

bool isAlive(const Owner& owner) {
    const auto start = processStartTime(owner.pid);
    return start && *start == owner.start;
}

bool isCaller(const Owner& owner) {
    return owner.pid == g_caller.pid && owner.start == g_caller.start;
}

std::string describe(const Owner& owner) {
    return "pid " + std::to_string(owner.pid) + ", uid " + std::to_string(owner.uid);
}

// A saved session whose owner still runs and is somebody else.
bool heldByAnother(const std::optional<FoundState>& saved) {
    return saved && isAlive(saved->state.owner) && !isCaller(saved->state.owner);
}

// ---- The lock --------------------------------------------------------------------------------

// An exclusive lock on a root-owned file in the state directory, for the whole run; the
// descriptor is close-on-exec, so no command the helper starts can keep it after the helper.
// Returns false when another run held it for the whole wait.
bool takeLock() {
    const int fd = open(kLockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0) {
        notice(std::string("cannot open the lock ") + kLockPath);
        return false;
    }
    const auto giveUp = Clock::now() + kLockWait;
    bool announced = false;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            notice(std::string("cannot lock ") + kLockPath + ": " + std::strerror(errno));
            return false;
        }
        if (Clock::now() >= giveUp) {
            return false;
        }
        if (!announced) {
            notice("waiting for another run of the helper to finish");
            announced = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;  // the descriptor stays open until the helper exits
}

// ---- DNS -------------------------------------------------------------------------------------

bool resolvectlAvailable() {
    return !findProgram("resolvectl").empty();
}

// resolvectl VERB -- LINK VALUES...: "--" keeps a link name that begins with "-" an argument.
Command resolvectlOnLink(const std::string& verb, const std::string& link,
                         std::vector<std::string> values = {}) {
    std::vector<std::string> args{verb, "--", link};
    args.insert(args.end(), values.begin(), values.end());
    return {"resolvectl", args, "", false};
}

void configureDns(const DefaultRoute& ipv4) {
    notice("configuring DNS for VPN");
    if (!resolvectlAvailable()) {
        notice("resolvectl not found, DNS configuration skipped");
        return;
    }
    runOk(resolvectlOnLink("dns", kTunInterface, {"1.1.1.1", "8.8.8.8"}), false);
    runOk(resolvectlOnLink("domain", kTunInterface, {"~."}), false);
    runOk(resolvectlOnLink("default-route", kTunInterface, {"yes"}), false);
    if (ipv4.valid && !ipv4.iface.empty()) {
        runOk(resolvectlOnLink("default-route", ipv4.iface, {"no"}), false);
    }
    runOk({"resolvectl", {"flush-caches"}, "", false}, false);
}

void restoreDns(const DefaultRoute& ipv4) {
    notice("restoring DNS after VPN");
    if (!resolvectlAvailable()) {
        notice("resolvectl not found, DNS restore skipped");
        return;
    }
    if (if_nametoindex(kTunInterface) == 0) {
        notice(std::string("DNS revert skipped: ") + kTunInterface + " does not exist");
    } else {
        runOk(resolvectlOnLink("revert", kTunInterface), false);
    }
    if (ipv4.valid && !ipv4.iface.empty()) {
        runOk(resolvectlOnLink("default-route", ipv4.iface, {"yes"}), false);
    }
    runOk({"resolvectl", {"flush-caches"}, "", false}, false);
}

// An address in a resolver listing: "192.0.2.53", "fe80::1%eth0", "[2001:db8::53]:53",
// "192.0.2.53:53#dns.example".
std::optional<std::pair<int, std::string>> listedAddress(std::string token) {
    token = token.substr(0, token.find('#'));
    if (!token.empty() && token.front() == '[') {
        token = token.substr(1, token.find(']') - 1);
    } else if (std::count(token.begin(), token.end(), ':') == 1) {
        token = token.substr(0, token.find(':'));
    }
    token = token.substr(0, token.find('%'));
    for (const int family : {AF_INET, AF_INET6}) {
        if (const auto address = canonicalAddress(family, token)) {
            return std::make_pair(family, *address);
        }
    }
    return std::nullopt;
}

struct Resolvers {
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
};

// The machine's upstream resolvers: the nameserver lines of /etc/resolv.conf, and the servers
// systemd-resolved forwards to where it is present. Loopback needs no exception.
Resolvers readUpstreamResolvers() {
    Resolvers resolvers;
    std::vector<std::string> tokens;
    std::ifstream resolvConf("/etc/resolv.conf");
    for (std::string line; std::getline(resolvConf, line);) {
        std::istringstream words(line);
        std::string keyword;
        std::string value;
        if (words >> keyword >> value && keyword == "nameserver") {
            tokens.push_back(value);
        }
    }
    if (resolvectlAvailable()) {
        const Outcome listing = run({"resolvectl", {"dns"}, "", false});
        std::istringstream words(listing.output);
        for (std::string word; words >> word;) {
            tokens.push_back(word);
        }
    }
    for (const auto& token : tokens) {
        const auto address = listedAddress(token);
        if (!address) {
            continue;
        }
        if (address->first == AF_INET && !startsWith(address->second, "127.")) {
            appendUnique(resolvers.ipv4, address->second);
        } else if (address->first == AF_INET6 && address->second != "::1") {
            appendUnique(resolvers.ipv6, address->second);
        }
    }
    return resolvers;
}

// Read once per run: a start installs the table twice while names are resolved.
const Resolvers& upstreamResolvers() {
    static const Resolvers resolvers = readUpstreamResolvers();
    return resolvers;
}

// ---- The block (security rule 9) -------------------------------------------------------------

// What the table lets through besides the tunnel and the link's own needs.
struct BlockRules {
    std::vector<std::string> ipv4;  // the server and the API host, every port
    std::vector<std::string> ipv6;
    bool localNetwork = true;
    std::vector<std::string> dnsIpv4;  // upstream resolvers, only while a start is in progress
    std::vector<std::string> dnsIpv6;
};

std::string addressSet(const std::vector<std::string>& addresses) {
    std::string set = "{ ";
    for (size_t i = 0; i < addresses.size(); ++i) {
        set += (i == 0 ? "" : ", ") + addresses[i];
    }
    return set + " }";
}

constexpr const char* kLocalIpv4 =
    "{ 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/4, "
    "255.255.255.255 }";
constexpr const char* kLocalIpv6 = "{ fe80::/10, fc00::/7, ff00::/8 }";
constexpr const char* kNeighbourMessages =
    "{ nd-router-solicit, nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert, "
    "nd-redirect }";

// The whole table, replacing any table of the name in the same transaction: the first two lines
// make sure there is one to delete, so the input works whether or not the table exists, and the
// kernel applies all of it or none.
std::string rulesetText(const BlockRules& rules) {
    const std::string tun = std::string("\"") + kTunInterface + "\"";
    std::string out;
    auto rule = [&out](const std::string& text) { out += "    " + text + "\n"; };
    out += std::string("table ") + kTableName + "\ndelete table " + kTableName + "\n";
    out += std::string("table ") + kTableName + " {\n  chain output {\n";
    rule("type filter hook output priority filter; policy accept;");
    rule("oifname \"lo\" accept");
    if (!rules.ipv4.empty()) {
        rule("ip daddr " + addressSet(rules.ipv4) + " accept");
    }
    if (!rules.ipv6.empty()) {
        rule("ip6 daddr " + addressSet(rules.ipv6) + " accept");
    }
    if (!rules.dnsIpv4.empty()) {
        rule("ip daddr " + addressSet(rules.dnsIpv4) +
             " meta l4proto { tcp, udp } th dport 53 accept");
    }
    if (!rules.dnsIpv6.empty()) {
        rule("ip6 daddr " + addressSet(rules.dnsIpv6) +
             " meta l4proto { tcp, udp } th dport 53 accept");
    }
    rule("meta l4proto { tcp, udp } th dport 53 oifname != " + tun +
         " reject with icmpx type admin-prohibited");
    rule("oifname " + tun + " accept");
    rule("udp sport 68 udp dport 67 accept");
    rule("udp sport 546 udp dport 547 accept");
    rule(std::string("icmpv6 type ") + kNeighbourMessages + " accept");
    if (rules.localNetwork) {
        rule(std::string("ip daddr ") + kLocalIpv4 + " accept");
        rule(std::string("ip6 daddr ") + kLocalIpv6 + " accept");
    }
    rule("meta l4proto tcp reject with tcp reset");
    rule("reject with icmpx type admin-prohibited");
    out += "  }\n  chain input {\n";
    rule("type filter hook input priority filter; policy drop;");
    rule("iifname \"lo\" accept");
    rule("ct state established,related accept");
    rule("iifname " + tun + " accept");
    rule("udp sport 67 udp dport 68 accept");
    rule("udp sport 547 udp dport 546 accept");
    rule(std::string("icmpv6 type ") + kNeighbourMessages + " accept");
    if (rules.localNetwork) {
        rule(std::string("ip saddr ") + kLocalIpv4 + " accept");
        rule(std::string("ip6 saddr ") + kLocalIpv6 + " accept");
    }
    out += "  }\n  chain forward {\n";
    rule("type filter hook forward priority filter; policy drop;");
    rule("oifname " + tun + " accept");
    if (rules.localNetwork) {
        rule(std::string("ip daddr ") + kLocalIpv4 + " accept");
        rule(std::string("ip6 daddr ") + kLocalIpv6 + " accept");
    }
    out += "  }\n}\n";
    return out;
}

// nft with its fixed path and an empty environment: nothing of the caller's reaches it.
Command nft(std::vector<std::string> args, std::string input = "") {
    return {kNftPath, std::move(args), std::move(input), true};
}

enum class Phase { starting, settled };

BlockRules blockRules(const SavedState& state, Phase phase) {
    BlockRules rules;
    rules.localNetwork = state.local_network;
    for (const auto* list : {&state.server_ipv4, &state.allow_ipv4}) {
        for (const auto& address : canonicalList(AF_INET, *list)) {
            appendUnique(rules.ipv4, address);
        }
    }
    for (const auto* list : {&state.server_ipv6, &state.allow_ipv6}) {
        for (const auto& address : canonicalList(AF_INET6, *list)) {
            appendUnique(rules.ipv6, address);
        }
    }
    if (phase == Phase::starting) {
        rules.dnsIpv4 = upstreamResolvers().ipv4;
        rules.dnsIpv6 = upstreamResolvers().ipv6;
    }
    return rules;
}

enum class Nftables { unusable, usable, ourTableInPlace };

// Usable means: the program is there, the kernel lists tables, and it accepts our whole table in
// a dry run (so a kernel without a needed expression is found before anything changes). The dry
// run is spared where a table of ours is in place (the kernel accepted it whole: the start that
// follows its block), and where `tableComesFirst`: the run's first change is then the table's
// own transaction, which changes nothing when it fails.
Nftables nftablesState(bool tableComesFirst) {
    std::string why;
    Outcome listing;
    if (findProgram(kNftPath).empty()) {
        why = std::string(kNftPath) + " is missing";
    } else if (listing = run(nft({"list", "tables"})); listing.status != 0) {
        why = "nft cannot list tables: " + listing.output;
    } else if (const std::vector<std::string> tables = lines(listing.output);
               std::find(tables.begin(), tables.end(), std::string("table ") + kTableName) !=
               tables.end()) {
        return Nftables::ourTableInPlace;
    } else if (tableComesFirst) {
        return Nftables::usable;
    } else if (const Outcome check = run(nft({"--check", "-f", "-"}, rulesetText(BlockRules{})));
               check.status != 0) {
        why = "nft cannot build the block: " + check.output;
    }
    if (why.empty()) {
        return Nftables::usable;
    }
    notice("nftables is missing or unusable (" + why +
           "); install the package nftables. Nothing was changed");
    return Nftables::unusable;
}

bool tableExists() {
    return !findProgram(kNftPath).empty() &&
           run(nft({"list", "table", "inet", "vorn_vpn"})).status == 0;
}

bool installTable(const SavedState& state, Phase phase) {
    const Command command = nft({"-f", "-"}, rulesetText(blockRules(state, phase)));
    const Outcome outcome = run(command);
    if (outcome.status == 0) {
        info(phase == Phase::starting
                 ? "traffic blocked but for the tunnel, the server and DNS while starting"
                 : "traffic blocked but for the tunnel and the server");
        return true;
    }
    notice("could not install the block (the rules before stay): " + command.text());
    if (!outcome.output.empty()) {
        writeLine(stderr, outcome.output);
    }
    return false;
}

void removeTable() {
    if (tableExists() && runOk(nft({"-f", "-"}, std::string("table ") + kTableName +
                                                    "\ndelete table " + kTableName + "\n"),
                               false)) {
        info("block lifted");
    }
}

// ---- Routes ----------------------------------------------------------------------------------

// Pins one host route per server address of a family through the old default route; returns the
// family's failure code or 0.
int pinHostRoutes(int family, const DefaultRoute& route, const std::vector<std::string>& servers) {
    const bool ipv4 = family == AF_INET;
    const int failure = ipv4 ? 7 : 8;
    for (const auto& server : servers) {
        const auto address = canonicalAddress(family, server);
        if (!address || route.iface.empty()) {
            return failure;
        }
        std::vector<std::string> args{ipv4 ? "-4" : "-6", "route", "replace",
                                      *address + (ipv4 ? "/32" : "/128")};
        if (!route.gateway.empty()) {
            args.insert(args.end(), {"via", route.gateway});
        }
        args.insert(args.end(), {"dev", route.iface});
        if (!runOk(ip(args), true)) {
            return failure;
        }
    }
    return 0;
}

void deleteHostRoutes(int family, const std::vector<std::string>& servers) {
    const bool ipv4 = family == AF_INET;
    for (const auto& server : servers) {
        if (const auto address = canonicalAddress(family, server)) {
            run(ip({ipv4 ? "-4" : "-6", "route", "del", *address + (ipv4 ? "/32" : "/128")}));
        }
    }
}

void deleteTunnelDefaults() {
    run(ip({"-4", "route", "del", "default", "dev", kTunInterface}));
    run(ip({"-6", "route", "del", "default", "dev", kTunInterface}));
}

bool restoreDefaultRoute(int family, const DefaultRoute& route) {
    if (!route.valid || route.iface.empty()) {
        return true;
    }
    std::vector<std::string> args{family == AF_INET ? "-4" : "-6", "route", "replace", "default"};
    if (!route.gateway.empty()) {
        args.insert(args.end(), {"via", route.gateway});
    }
    args.insert(args.end(), {"dev", route.iface});
    return runOk(ip(args), true);
}

// Stop's restore: DNS back to the uplink, the tunnel's default routes and the pinned host routes
// (saved, and those of `extra` hosts) gone, the saved default routes back. 0, 12 or 13.
int restoreSession(const SavedState& state, const std::vector<std::string>& extraIpv4,
                   const std::vector<std::string>& extraIpv6) {
    restoreDns(state.ipv4);
    deleteTunnelDefaults();
    deleteHostRoutes(AF_INET, state.server_ipv4);
    deleteHostRoutes(AF_INET6, state.server_ipv6);
    deleteHostRoutes(AF_INET, extraIpv4);
    deleteHostRoutes(AF_INET6, extraIpv6);
    if (!restoreDefaultRoute(AF_INET, state.ipv4)) {
        return 12;
    }
    if (!restoreDefaultRoute(AF_INET6, state.ipv6)) {
        return 13;
    }
    return 0;
}

// Repair's restore undoes only what is still ours: a saved default route comes back only where
// the default in use still leads into the tunnel or there is none; a default route that someone
// else (NetworkManager, a DHCP client) set since is kept.
bool restoreIfStillOurs(int family, const DefaultRoute& saved) {
    const std::vector<DefaultRoute> current = defaultRoutes(family);
    const bool ours = current.empty() || current.front().iface == kTunInterface;
    run(ip({family == AF_INET ? "-4" : "-6", "route", "del", "default", "dev", kTunInterface}));
    if (!ours) {
        if (saved.valid) {
            notice("kept the default route set since: dev " + current.front().iface);
        }
        return true;
    }
    return restoreDefaultRoute(family, saved);
}

// ---- Verbs -----------------------------------------------------------------------------------

// Undoes a session whose owner is gone, or a block left with no session. The table stays when
// the caller replaces it at once (a start that blocks), so that no moment goes unblocked.
int repairSession(const std::optional<FoundState>& saved, bool keepTable) {
    if (saved) {
        const SavedState& state = saved->state;
        notice("undoing a session whose owner is gone (" + describe(state.owner) + ")");
        restoreDns(state.ipv4);
        deleteHostRoutes(AF_INET, state.server_ipv4);
        deleteHostRoutes(AF_INET6, state.server_ipv6);
        if (!restoreIfStillOurs(AF_INET, state.ipv4)) {
            return 12;
        }
        if (!restoreIfStillOurs(AF_INET6, state.ipv6)) {
            return 13;
        }
        removeState(saved);
    } else if (!keepTable && tableExists()) {
        notice("lifting a block left with no session");
    }
    if (!keepTable) {
        removeTable();
    }
    return 0;
}

int repair() {
    const std::optional<FoundState> saved = readState();
    if (saved && isAlive(saved->state.owner)) {
        info("the session's owner still runs (" + describe(saved->state.owner) +
             "); nothing to repair");
        return 0;
    }
    const int result = repairSession(saved, false);
    if (result == 0) {
        info("repair done");
    }
    return result;
}

int refuseForeignSession(const std::optional<FoundState>& saved) {
    notice("another session holds the routes (owner " + describe(saved->state.owner) +
           "); nothing changed");
    return kExitNoLock;
}

// The session the caller continues: its own saved state (a restart keeps the original routes),
// else a fresh one after a dead owner's session was repaired. Empty on a repair failure.
std::optional<SavedState> takeOver(const std::optional<FoundState>& saved, bool keepTable,
                                   int& failure) {
    if (saved && isCaller(saved->state.owner)) {
        return saved->state;
    }
    failure = repairSession(saved, keepTable);
    if (failure != 0) {
        return std::nullopt;
    }
    return SavedState{};
}

void mergeAddresses(std::vector<std::string>& into, const std::vector<std::string>& from) {
    for (const auto& address : from) {
        appendUnique(into, address);
    }
}

// Resolves the server and the API hosts into the state. The API hosts are a convenience for the
// time the tunnel is down: one that does not resolve is noted, never fatal.
bool resolveInto(const Request& request, SavedState& state) {
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    if (!resolveHost(request.host, ipv4, ipv6)) {
        notice("could not resolve VPN server host: " + request.host);
        return false;
    }
    mergeAddresses(state.server_ipv4, ipv4);
    mergeAddresses(state.server_ipv6, ipv6);
    info("resolved IPv4 count: " + std::to_string(ipv4.size()));
    info("resolved IPv6 count: " + std::to_string(ipv6.size()));
    for (const auto& host : request.allowHosts) {
        std::vector<std::string> allow4;
        std::vector<std::string> allow6;
        if (resolveHost(host, allow4, allow6)) {
            mergeAddresses(state.allow_ipv4, allow4);
            mergeAddresses(state.allow_ipv6, allow6);
        } else {
            notice("could not resolve allowed host: " + host);
        }
    }
    return true;
}

// The opening of every start that blocks, and all of `block`: the state names the owner
// before the table exists, the table lets DNS through while names are resolved, then it lets the
// server and API addresses through as well. Returns 0 or an exit code; the table is settled
// (no DNS) on a failure. Where no table of ours is in place and the run has changed nothing yet
// (`fresh`), nothing blocks DNS: names are resolved first and the table comes in one
// transaction, the run's first change; when that fails, the state goes again and nothing has
// changed (exit 16).
int blockForStart(const Request& request, SavedState& state, bool fresh) {
    if (fresh) {
        if (!resolveInto(request, state)) {
            return 4;
        }
        if (!saveState(state)) {
            notice("could not save route state");
            return 5;
        }
        if (!installTable(state, Phase::starting)) {
            removeState(std::nullopt);
            notice(
                "nftables is missing or unusable (it refused the block); install the package "
                "nftables. Nothing was changed");
            return kExitNoNftables;
        }
        return 0;
    }
    if (!saveState(state)) {
        notice("could not save route state");
        return 5;
    }
    // The addresses known so far (an own restart's) stay reachable: xray's connection holds.
    if (!installTable(state, Phase::starting)) {
        return kExitNoNftables;
    }
    if (!resolveInto(request, state)) {
        installTable(state, Phase::settled);
        return 4;
    }
    if (!saveState(state)) {
        notice("could not save route state");
        installTable(state, Phase::settled);
        return 5;
    }
    return installTable(state, Phase::starting) ? 0 : kExitNoNftables;
}

int blockTraffic(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (heldByAnother(saved)) {
        return refuseForeignSession(saved);
    }
    // With no state at all the table is the first change this run makes.
    const Nftables nftables = nftablesState(!saved);
    if (nftables == Nftables::unusable) {
        return kExitNoNftables;
    }
    int failure = 0;
    std::optional<SavedState> state = takeOver(saved, true, failure);
    if (!state) {
        return failure;
    }
    state->owner = g_caller;
    state->local_network = request.localNetwork;
    return blockForStart(request, *state, !saved && nftables == Nftables::usable);
}

// A non-blocking rtnetlink socket on the link group; -1 when it cannot be had. Close-on-exec, so
// no command the helper runs inherits it.
int openLinkNotices() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads every queued message; true when one came from the kernel (nl_pid 0). Any other process
// may send to the socket: its messages are dropped unread and wake nothing. An overflowed queue
// (ENOBUFS) means notices were lost, so it counts as one.
bool drainKernelNotices(int fd) {
    bool kernel = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t size = sizeof sender;
        const ssize_t got =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return kernel || errno == ENOBUFS;
        }
        if (size == sizeof sender && sender.nl_family == AF_NETLINK && sender.nl_pid == 0) {
            kernel = true;
        }
    }
}

// Sleeps on the kernel's link notices, not at intervals: the interface is looked up once and
// again after each notice, so the start goes on the moment xray has made it.
bool waitForTunInterface() {
    const auto giveUp = std::min(Clock::now() + kTunWait, g_deadline);
    // Opened before the first look, so that a link made in between still wakes the wait.
    int notices = openLinkNotices();
    bool present = if_nametoindex(kTunInterface) != 0;
    while (!present && Clock::now() < giveUp) {
        pollfd watched{notices, POLLIN, 0};
        // Without the socket the name is looked up again every 250 ms.
        const int wait =
            notices >= 0 ? millisecondsUntil(giveUp) : std::min(250, millisecondsUntil(giveUp));
        if (poll(&watched, 1, wait) < 0 && errno != EINTR) {
            break;
        }
        if (notices < 0 || (watched.revents != 0 && drainKernelNotices(notices))) {
            present = if_nametoindex(kTunInterface) != 0;
        }
    }
    closeIfOpen(notices);
    if (!present && giveUp == g_deadline) {
        throw OutOfTime{};
    }
    return present;
}

// The routing half of start, after the state is saved: 0 or an exit code.
int routeThroughTunnel(const SavedState& state) {
    if (!waitForTunInterface()) {
        notice(std::string("TUN interface ") + kTunInterface + " was not created in time");
        return 6;
    }
    if (state.ipv4.valid) {
        if (const int failure = pinHostRoutes(AF_INET, state.ipv4, state.server_ipv4)) {
            return failure;
        }
    }
    if (state.ipv6.valid) {
        if (const int failure = pinHostRoutes(AF_INET6, state.ipv6, state.server_ipv6)) {
            return failure;
        }
    }
    if (state.ipv4.valid) {
        run(ip({"-4", "route", "del", "default"}));
        if (!runOk(ip({"-4", "route", "replace", "default", "dev", kTunInterface}), true)) {
            return 9;
        }
    }
    if (state.ipv6.valid) {
        run(ip({"-6", "route", "del", "default"}));
        runOk(ip({"-6", "route", "replace", "default", "dev", kTunInterface, "metric", "1"}),
              false);
    }
    configureDns(state.ipv4);
    return 0;
}

// A session reduced to its block: no routes saved, the owner and the allowed addresses kept, so
// that nobody else's repair lifts a live owner's block.
SavedState blockOnly(SavedState state) {
    state.ipv4 = {};
    state.ipv6 = {};
    return state;
}

int startRouting(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (heldByAnother(saved)) {
        return refuseForeignSession(saved);
    }
    const Nftables nftables = request.block ? nftablesState(false) : Nftables::usable;
    if (nftables == Nftables::unusable) {
        return kExitNoNftables;
    }
    int failure = 0;
    std::optional<SavedState> taken = takeOver(saved, request.block, failure);
    if (!taken) {
        return failure;
    }
    SavedState state = *taken;
    state.owner = g_caller;
    state.local_network = request.localNetwork;
    bool blocking = false;
    // A failure once the table is ours leaves it in place, without the DNS exception.
    auto fail = [&blocking, &state](int code) {
        if (blocking) {
            installTable(state, Phase::settled);
        }
        return code;
    };
    try {
        // An own restart keeps the routes saved by the first start.
        if (!state.routesSaved()) {
            state.ipv4 = detectDefaultRoute(AF_INET);
            state.ipv6 = detectDefaultRoute(AF_INET6);
            if (!state.routesSaved()) {
                notice("could not detect IPv4 or IPv6 default route");
                return 3;
            }
        }
        info("server host: " + request.host);
        info("IPv4 default iface: " + state.ipv4.iface + " gateway: " + state.ipv4.gateway);
        info("IPv6 default iface: " + state.ipv6.iface + " gateway: " + state.ipv6.gateway);
        if (request.block) {
            if (const int code = blockForStart(request, state, false)) {
                return code;
            }
            blocking = true;
        } else {
            if (!resolveInto(request, state)) {
                return 4;
            }
            if (!saveState(state)) {
                notice("could not save route state");
                return 5;
            }
        }
        if (const int code = routeThroughTunnel(state)) {
            return fail(code);
        }
        if (blocking && !installTable(state, Phase::settled)) {
            return kExitNoNftables;
        }
        info("IPv4/IPv6 routing and DNS applied successfully");
        return 0;
    } catch (const OutOfTime&) {
        notice("start ran out of its time limit; undoing its route changes");
        g_deadline = g_finalDeadline;
        try {
            if (restoreSession(state, {}, {}) == 0) {
                if (request.block) {
                    saveState(blockOnly(state));
                } else {
                    removeState(saved);
                }
            }
            blocking = request.block;
            fail(0);
        } catch (const OutOfTime&) {
        }
        notice("start ran out of its time limit of " + std::to_string(kStartLimitSeconds) + " s");
        return kExitOutOfTime;
    }
}

// stop and repin act on a session only for its owner, or for root with --force. 0 or 15.
int refuseUnlessOwner(const Request& request, const std::optional<FoundState>& saved) {
    if (!heldByAnother(saved)) {
        return 0;
    }
    if (!request.force) {
        notice("not this session's owner (owner " + describe(saved->state.owner) +
               "); nothing changed. Root may act on it with " + request.verb + " --force");
        return kExitNotOwner;
    }
    if (g_callerUid != 0) {
        notice(request.verb + " --force is for root only; nothing changed");
        return kExitNotOwner;
    }
    notice(request.verb + " on the session of owner " + describe(saved->state.owner) + " by force");
    return 0;
}

int stopRouting(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (const int refused = refuseUnlessOwner(request, saved)) {
        return refused;
    }
    if (!saved) {
        notice("no saved state, trying best-effort cleanup");
    }
    const SavedState state = saved ? saved->state : SavedState{};
    std::vector<std::string> resolvedIpv4;
    std::vector<std::string> resolvedIpv6;
    resolveHost(request.host, resolvedIpv4, resolvedIpv6);
    if (const int failure = restoreSession(state, resolvedIpv4, resolvedIpv6)) {
        return failure;
    }
    if (request.keepBlocking && tableExists()) {
        // The table stays, without the DNS exception of a start, and the state names its owner.
        SavedState blocked = blockOnly(state);
        blocked.owner = g_caller;
        installTable(blocked, Phase::settled);
        if (!saveState(blocked)) {
            notice("could not save route state");
            return 5;
        }
        if (saved && saved->legacy) {
            unlink(kLegacyStateFilePath);
        }
        info("IPv4/IPv6 routing restored successfully; traffic stays blocked");
        return 0;
    }
    if (!request.keepBlocking) {
        removeTable();
    }
    removeState(saved);
    info("IPv4/IPv6 routing restored successfully");
    return 0;
}

// After a network change (another gateway or interface, a renumbered uplink) the pinned host
// routes lead to a gateway that is gone: they are pinned again through the physical default
// route in use now, the tunnel stays the default, and the state records the new route so that
// stop puts that one back. Without a physical default route now nothing changes (3): the routes
// pinned before are all there is. 0, 3, 7/8, 9, 15 or 18.
int repinRoutes(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (const int refused = refuseUnlessOwner(request, saved)) {
        return refused;
    }
    if (!saved || !saved->state.routesSaved()) {
        notice("no session with routes to re-pin; nothing changed");
        return kExitNoSession;
    }
    SavedState state = saved->state;
    const DefaultRoute ipv4 = state.ipv4.valid ? detectDefaultRoute(AF_INET) : DefaultRoute{};
    const DefaultRoute ipv6 = state.ipv6.valid ? detectDefaultRoute(AF_INET6) : DefaultRoute{};
    if (!ipv4.valid && !ipv6.valid) {
        notice("no physical default route to re-pin through; nothing changed");
        return 3;
    }
    info("server host: " + request.host);
    if (ipv4.valid) {
        info("IPv4 default iface now: " + ipv4.iface + " gateway: " + ipv4.gateway);
        if (const int failure = pinHostRoutes(AF_INET, ipv4, state.server_ipv4)) {
            return failure;
        }
        // A default route set since with the tunnel's metric replaced the tunnel's.
        const std::vector<DefaultRoute> now = defaultRoutes(AF_INET);
        if ((now.empty() || now.front().iface != kTunInterface) &&
            !runOk(ip({"-4", "route", "replace", "default", "dev", kTunInterface}), true)) {
            return 9;
        }
        state.ipv4 = ipv4;
    }
    if (ipv6.valid) {
        info("IPv6 default iface now: " + ipv6.iface + " gateway: " + ipv6.gateway);
        if (const int failure = pinHostRoutes(AF_INET6, ipv6, state.server_ipv6)) {
            return failure;
        }
        const std::vector<DefaultRoute> now = defaultRoutes(AF_INET6);
        if (now.empty() || now.front().iface != kTunInterface) {
            runOk(ip({"-6", "route", "replace", "default", "dev", kTunInterface, "metric", "1"}),
                  false);
        }
        state.ipv6 = ipv6;
    }
    configureDns(state.ipv4);
    if (!saveState(state)) {
        notice("could not save route state");
        return 5;
    }
    info("server routes re-pinned");
    return 0;
}

// ---- Process set-up --------------------------------------------------------------------------

std::string idsText() {
    return "real uid=" + std::to_string(getuid()) + " effective uid=" + std::to_string(geteuid()) +
           " real gid=" + std::to_string(getgid()) + " effective gid=" + std::to_string(getegid());
}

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

// The backstop behind the helper's own deadlines: whatever hangs, the run ends with 17.
extern "C" void onAlarm(int) {
    if (g_commandGroup > 0) {
        kill(-g_commandGroup, SIGKILL);
    }
    static const char kText[] = "[helper] ran out of its time limit\n";
    if (write(STDERR_FILENO, kText, sizeof kText - 1) < 0) {
        // Nothing left to tell it to.
    }
    _exit(kExitOutOfTime);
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

void printUsage(const std::string& program) {
    writeLine(stderr, "Usage:");
    writeLine(stderr, "  " + program +
                          " start <server_host_or_ip> [--allow-host <host>]... "
                          "[--no-local-network] [--no-block]");
    writeLine(stderr, "  " + program +
                          " block <server_host_or_ip> [--allow-host <host>]... "
                          "[--no-local-network]");
    writeLine(stderr, "  " + program + " stop [--keep-blocking | --force] <server_host_or_ip>");
    writeLine(stderr, "  " + program + " repin [--force] <server_host_or_ip>");
    writeLine(stderr, "  " + program + " repair");
}

// The verb, then its options in any order and the one server host (none for repair).
std::optional<Request> parseArguments(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Request request;
    request.verb = argv[1];
    const std::string& verb = request.verb;
    if (verb != "start" && verb != "block" && verb != "stop" && verb != "repin" &&
        verb != "repair") {
        return std::nullopt;
    }
    const bool routing = verb == "start" || verb == "block";
    bool haveHost = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--allow-host" && routing && i + 1 < argc) {
            request.allowHosts.push_back(argv[++i]);
        } else if (arg == "--no-local-network" && routing) {
            request.localNetwork = false;
        } else if (arg == "--no-block" && verb == "start") {
            request.block = false;
        } else if (arg == "--keep-blocking" && verb == "stop" && !request.force) {
            request.keepBlocking = true;
        } else if (arg == "--force" && (verb == "stop" || verb == "repin") &&
                   !request.keepBlocking) {
            request.force = true;
        } else if (startsWith(arg, "-") || haveHost || verb == "repair") {
            return std::nullopt;
        } else {
            request.host = arg;
            haveHost = true;
        }
    }
    if (!haveHost && verb != "repair") {
        return std::nullopt;
    }
    return request;
}

int runVerb(const Request& request) {
    if (geteuid() != 0) {
        notice("root permission required. Run via pkexec/sudo.");
        return 10;
    }
    if (prepareStateDirectory()) {
        if (!takeLock()) {
            notice(std::string("another run of the helper holds ") + kLockPath +
                   "; gave up after 30 s, nothing changed");
            return kExitNoLock;
        }
    } else if (request.verb == "start" || request.verb == "block") {
        notice("could not save route state");
        return 5;
    } else {
        notice(std::string("the state directory is not root's own; running without the lock"));
    }
    const bool start = request.verb == "start";
    startClock(start ? kStartLimitSeconds : kOtherLimitSeconds,
               start ? Clock::duration(kStartUndoReserve) : Clock::duration(kOtherReserve));
    try {
        if (start) {
            return startRouting(request);
        }
        if (request.verb == "block") {
            return blockTraffic(request);
        }
        if (request.verb == "stop") {
            return stopRouting(request);
        }
        if (request.verb == "repin") {
            return repinRoutes(request);
        }
        return repair();
    } catch (const OutOfTime&) {
        notice(request.verb + " ran out of its time limit of " +
               std::to_string(kOtherLimitSeconds) + " s");
        return kExitOutOfTime;
    }
}

}  // namespace

int main(int argc, char** argv) {
    sanitizeProcess();
    // Who called, before elevation makes every id 0: the owner of what this run starts.
    g_callerUid = getuid();
    g_caller.pid = getppid();
    g_caller.start = processStartTime(g_caller.pid).value_or(0);
    g_caller.uid = g_callerUid;
    notice(idsText());
    if (geteuid() == 0) {
        if (setgid(0) != 0) {
            notice(std::string("setgid(0) failed: ") + std::strerror(errno));
            return 20;
        }
        if (setuid(0) != 0) {
            notice(std::string("setuid(0) failed: ") + std::strerror(errno));
            return 21;
        }
        notice("after elevation " + idsText());
    }
    // With argc == 0 there is no program name; the usage text then names the installed program.
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "route_helper";
    const std::optional<Request> request = argc > 0 ? parseArguments(argc, argv) : std::nullopt;
    if (!request) {
        printUsage(program);
        return 1;
    }
    return runVerb(*request);
}
