// route_helper: switches the machine's default routes and DNS to the VPN's TUN interface and puts
// them back. Installed setuid root; everything here runs with full privileges, so it trusts no
// part of the caller's environment and re-validates every value before it reaches a shell.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kTunInterface = "vorn_vpn0";
// The state lives in a directory that only root can write to, so no other user can plant,
// replace or block the file there.
constexpr const char* kStateDirectory = "/run/vorn_vpn";
constexpr const char* kStateFilePath = "/run/vorn_vpn/vorn_vpn_route_state_linux.txt";
// Where earlier helpers kept the state: a machine upgraded in the middle of a session still has its
// routes saved there, so stop reads it while the file above is absent.
constexpr const char* kLegacyStateFilePath = "/tmp/vorn_vpn_route_state_linux.txt";
// The most the helper ever writes (a few hundred bytes as a rule); a larger file is not its own.
constexpr size_t kStateFileMaxBytes = 4096;
constexpr const char* kSafePath = "/usr/sbin:/usr/bin:/sbin:/bin";
constexpr int kTunWaitAttempts = 40;
constexpr auto kTunWaitStep = std::chrono::milliseconds(250);

struct DefaultRoute {
    bool valid = false;
    std::string iface;
    std::string gateway;
};

struct SavedState {
    DefaultRoute ipv4;
    DefaultRoute ipv6;
    std::vector<std::string> server_ipv4;
    std::vector<std::string> server_ipv6;
};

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

// Every address that reaches a shell command is parsed and printed anew, so only the canonical
// text of a real address of the family can ever be spliced into a command line.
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
// real interface.
bool isInterfaceName(const std::string& name) {
    if (name.empty() || name.size() > 15 || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ':' || c == '\0' || std::isspace(static_cast<unsigned char>(c));
    });
}

// The kernel accepts names such as "wan+1" or "it's" that a shell would read as syntax. Refusing
// them would leave a machine on such an uplink with a start that deletes its default route and a
// stop that cannot put it back, so they enter commands single-quoted instead; names of the usual
// characters stay unquoted, which keeps the logged commands in their familiar form.
std::string shellQuoted(const std::string& name) {
    static const std::regex kPlainName("[A-Za-z0-9_.@-]+");
    if (std::regex_match(name, kPlainName)) {
        return name;
    }
    std::string quoted = "'";
    for (const char c : name) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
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

std::string runCommand(const std::string& command, int* exitStatus = nullptr) {
    const std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) {
        if (exitStatus != nullptr) {
            *exitStatus = -1;
        }
        return "";
    }
    std::string output;
    char buffer[512];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer - 1, pipe)) > 0) {
        output.append(buffer, count);
    }
    const int status = pclose(pipe);
    if (exitStatus != nullptr) {
        *exitStatus = (status == -1 || WIFSIGNALED(status)) ? -1 : WEXITSTATUS(status);
    }
    return trim(output);
}

bool runOk(const std::string& command, bool required) {
    int status = -1;
    const std::string output = runCommand(command, &status);
    if (status == 0) {
        return true;
    }
    notice("command failed: " + command);
    if (!output.empty()) {
        writeLine(stderr, output);
    }
    return !required;
}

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

void appendUnique(std::vector<std::string>& list, const std::string& item,
                  std::vector<std::string>& seenThisCall) {
    for (const auto& seen : seenThisCall) {
        if (seen == item) {
            return;
        }
    }
    seenThisCall.push_back(item);
    list.push_back(item);
}

bool resolveServerHost(const std::string& hostText, std::vector<std::string>& serverIpv4,
                       std::vector<std::string>& serverIpv6) {
    std::string host = trim(hostText);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) {
        return false;
    }
    if (canonicalAddress(AF_INET, host)) {
        serverIpv4.push_back(host);
        return true;
    }
    if (canonicalAddress(AF_INET6, host)) {
        serverIpv6.push_back(host);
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
            if (inet_ntop(AF_INET, &address->sin_addr, printed, sizeof printed) != nullptr) {
                appendUnique(serverIpv4, printed, seenIpv4);
            }
        } else if (entry->ai_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            if (inet_ntop(AF_INET6, &address->sin6_addr, printed, sizeof printed) != nullptr) {
                appendUnique(serverIpv6, printed, seenIpv6);
            }
        }
    }
    freeaddrinfo(results);
    return !serverIpv4.empty() || !serverIpv6.empty();
}

DefaultRoute detectDefaultRoute(int family) {
    DefaultRoute route;
    const bool ipv4 = family == AF_INET;
    int status = -1;
    const std::string output = runCommand(
        ipv4 ? "ip -4 route show default | head -n 1" : "ip -6 route show default | head -n 1",
        &status);
    if (status != 0 || output.empty()) {
        return route;
    }
    static const std::regex kViaIpv4(R"(default\s+via\s+([0-9\.]+)\s+dev\s+([^\s]+))");
    static const std::regex kViaIpv6(R"(default\s+via\s+([0-9A-Fa-f:\.]+)\s+dev\s+([^\s]+))");
    static const std::regex kDevOnly(R"(default\s+dev\s+([^\s]+))");
    std::smatch match;
    if (std::regex_search(output, match, ipv4 ? kViaIpv4 : kViaIpv6)) {
        route.gateway = match[1];
        route.iface = match[2];
        route.valid = canonicalAddress(family, route.gateway).has_value();
    } else if (std::regex_search(output, match, kDevOnly)) {
        route.valid = true;
        route.iface = match[1];
    }
    route = sanitized(family, route);
    // A default route whose interface cannot be named again is left alone: moving it to the
    // tunnel would delete a route that stop could not put back.
    route.valid = route.valid && !route.iface.empty();
    return route;
}

std::string stateFileText(const SavedState& state) {
    auto flag = [](bool value) { return value ? "1" : "0"; };
    return std::string("ipv4_valid=") + flag(state.ipv4.valid) + "\n" +
           "ipv4_iface=" + state.ipv4.iface + "\n" + "ipv4_gateway=" + state.ipv4.gateway + "\n" +
           "ipv6_valid=" + flag(state.ipv6.valid) + "\n" + "ipv6_iface=" + state.ipv6.iface + "\n" +
           "ipv6_gateway=" + state.ipv6.gateway + "\n" +
           "server_ipv4=" + joinCsv(state.server_ipv4) + "\n" +
           "server_ipv6=" + joinCsv(state.server_ipv6) + "\n";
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

// The file is created exclusively under a fresh name and renamed into place, so the path never
// holds a half-written state: a helper killed mid-write would otherwise leave a file whose
// missing gateway line makes the next stop replace a working default route with a broken one.
// rename() replaces whatever entry is at the path, a symbolic link included, without following it.
bool saveState(const SavedState& state) {
    // Stop and the watchdog refuse a larger file (see readStateFile). Saved anyway, it would be a
    // state that no stop can read, and the default route it replaced would be lost.
    const std::string text = stateFileText(state);
    if (text.size() > kStateFileMaxBytes) {
        return false;
    }
    if (mkdir(kStateDirectory, 0755) != 0 && errno != EEXIST) {
        return false;
    }
    if (stateDirectory() != DirectoryState::trusted) {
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

SavedState parseState(const std::string& content) {
    SavedState state;
    size_t start = 0;
    while (start < content.size()) {
        auto end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string line = trim(content.substr(start, end - start));
        start = end + 1;
        auto valueAfter = [&line](const std::string& key) { return line.substr(key.size()); };
        if (startsWith(line, "ipv4_valid=")) {
            state.ipv4.valid = valueAfter("ipv4_valid=") == "1";
        } else if (startsWith(line, "ipv4_iface=")) {
            state.ipv4.iface = valueAfter("ipv4_iface=");
        } else if (startsWith(line, "ipv4_gateway=")) {
            state.ipv4.gateway = valueAfter("ipv4_gateway=");
        } else if (startsWith(line, "ipv6_valid=")) {
            state.ipv6.valid = valueAfter("ipv6_valid=") == "1";
        } else if (startsWith(line, "ipv6_iface=")) {
            state.ipv6.iface = valueAfter("ipv6_iface=");
        } else if (startsWith(line, "ipv6_gateway=")) {
            state.ipv6.gateway = valueAfter("ipv6_gateway=");
        } else if (startsWith(line, "server_ipv4=")) {
            state.server_ipv4 = splitCsv(valueAfter("server_ipv4="));
        } else if (startsWith(line, "server_ipv6=")) {
            state.server_ipv6 = splitCsv(valueAfter("server_ipv6="));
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

bool isRoot() {
    return geteuid() == 0;
}

int refuseWithoutRoot() {
    notice("root permission required. Run via pkexec/sudo.");
    return 10;
}

bool resolvectlAvailable() {
    int status = -1;
    runCommand("command -v resolvectl", &status);
    return status == 0;
}

// Pins one host route per server address of a family through the old default route; returns the
// family's failure code or 0.
int pinHostRoutes(int family, const DefaultRoute& route, const std::vector<std::string>& servers) {
    const bool ipv4 = family == AF_INET;
    const int failure = ipv4 ? 7 : 8;
    const std::string prefix = ipv4 ? "ip -4 route replace " : "ip -6 route replace ";
    const std::string hostBits = ipv4 ? "/32" : "/128";
    for (const auto& server : servers) {
        const auto address = canonicalAddress(family, server);
        if (!address || route.iface.empty()) {
            return failure;
        }
        const std::string via = route.gateway.empty() ? "" : " via " + route.gateway;
        if (!runOk(prefix + *address + hostBits + via + " dev " + shellQuoted(route.iface), true)) {
            return failure;
        }
    }
    return 0;
}

void configureDns(const DefaultRoute& ipv4) {
    notice("configuring DNS for VPN");
    if (!resolvectlAvailable()) {
        notice("resolvectl not found, DNS configuration skipped");
        return;
    }
    const std::string tun = kTunInterface;
    runOk("resolvectl dns " + tun + " 1.1.1.1 8.8.8.8", false);
    runOk("resolvectl domain " + tun + " \"~.\"", false);
    runOk("resolvectl default-route " + tun + " yes", false);
    if (ipv4.valid && !ipv4.iface.empty()) {
        runOk("resolvectl default-route " + shellQuoted(ipv4.iface) + " no", false);
    }
    runOk("resolvectl flush-caches", false);
}

bool waitForTunInterface() {
    for (int attempt = 0; attempt < kTunWaitAttempts; ++attempt) {
        int status = -1;
        runCommand(std::string("ip link show ") + kTunInterface, &status);
        if (status == 0) {
            return true;
        }
        std::this_thread::sleep_for(kTunWaitStep);
    }
    return false;
}

int startRouting(const std::string& host) {
    if (!isRoot()) {
        return refuseWithoutRoot();
    }
    SavedState state;
    state.ipv4 = detectDefaultRoute(AF_INET);
    state.ipv6 = detectDefaultRoute(AF_INET6);
    if (!state.ipv4.valid && !state.ipv6.valid) {
        notice("could not detect IPv4 or IPv6 default route");
        return 3;
    }
    if (!resolveServerHost(host, state.server_ipv4, state.server_ipv6)) {
        notice("could not resolve VPN server host: " + host);
        return 4;
    }
    info("server host: " + host);
    info("IPv4 default iface: " + state.ipv4.iface + " gateway: " + state.ipv4.gateway);
    info("IPv6 default iface: " + state.ipv6.iface + " gateway: " + state.ipv6.gateway);
    info("resolved IPv4 count: " + std::to_string(state.server_ipv4.size()));
    info("resolved IPv6 count: " + std::to_string(state.server_ipv6.size()));

    if (!saveState(state)) {
        notice("could not save route state");
        return 5;
    }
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
    const std::string tun = kTunInterface;
    if (state.ipv4.valid) {
        runCommand("ip -4 route del default");
        if (!runOk("ip -4 route replace default dev " + tun, true)) {
            return 9;
        }
    }
    if (state.ipv6.valid) {
        runCommand("ip -6 route del default");
        runOk("ip -6 route replace default dev " + tun + " metric 1", false);
    }
    configureDns(state.ipv4);
    info("IPv4/IPv6 routing and DNS applied successfully");
    return 0;
}

void restoreDns(const DefaultRoute& ipv4) {
    notice("restoring DNS after VPN");
    if (!resolvectlAvailable()) {
        notice("resolvectl not found, DNS restore skipped");
        return;
    }
    const std::string tun = kTunInterface;
    struct stat entry {};
    if (stat(("/sys/class/net/" + tun).c_str(), &entry) != 0) {
        notice("DNS revert skipped: " + tun + " does not exist");
    } else {
        runOk("resolvectl revert " + tun, false);
    }
    if (ipv4.valid && !ipv4.iface.empty()) {
        runOk("resolvectl default-route " + shellQuoted(ipv4.iface) + " yes", false);
    }
    runOk("resolvectl flush-caches", false);
}

void deleteHostRoutes(int family, const std::vector<std::string>& servers) {
    const std::string prefix = family == AF_INET ? "ip -4 route del " : "ip -6 route del ";
    const std::string hostBits = family == AF_INET ? "/32" : "/128";
    for (const auto& server : servers) {
        if (const auto address = canonicalAddress(family, server)) {
            runCommand(prefix + *address + hostBits);
        }
    }
}

bool restoreDefaultRoute(int family, const DefaultRoute& route) {
    if (!route.valid || route.iface.empty()) {
        return true;
    }
    const std::string prefix =
        family == AF_INET ? "ip -4 route replace default" : "ip -6 route replace default";
    const std::string via = route.gateway.empty() ? "" : " via " + route.gateway;
    return runOk(prefix + via + " dev " + shellQuoted(route.iface), true);
}

int stopRouting(const std::string& host) {
    if (!isRoot()) {
        return refuseWithoutRoot();
    }
    const std::optional<FoundState> saved = readState();
    if (!saved) {
        notice("no saved state, trying best-effort cleanup");
    }
    const SavedState state = saved ? saved->state : SavedState{};
    restoreDns(state.ipv4);

    const std::string tun = kTunInterface;
    runCommand("ip -4 route del default dev " + tun);
    runCommand("ip -6 route del default dev " + tun);

    std::vector<std::string> resolvedIpv4;
    std::vector<std::string> resolvedIpv6;
    resolveServerHost(host, resolvedIpv4, resolvedIpv6);
    deleteHostRoutes(AF_INET, state.server_ipv4);
    deleteHostRoutes(AF_INET6, state.server_ipv6);
    deleteHostRoutes(AF_INET, resolvedIpv4);
    deleteHostRoutes(AF_INET6, resolvedIpv6);

    if (!restoreDefaultRoute(AF_INET, state.ipv4)) {
        return 12;
    }
    if (!restoreDefaultRoute(AF_INET6, state.ipv6)) {
        return 13;
    }
    if (stateDirectory() == DirectoryState::trusted) {
        unlink(kStateFilePath);
    }
    // A legacy file is removed only when it was the state restored from: any other entry in
    // /tmp may belong to somebody else.
    if (saved && saved->legacy) {
        unlink(kLegacyStateFilePath);
    }
    info("IPv4/IPv6 routing restored successfully");
    return 0;
}

std::string idsText() {
    return "real uid=" + std::to_string(getuid()) + " effective uid=" + std::to_string(geteuid()) +
           " real gid=" + std::to_string(getgid()) + " effective gid=" + std::to_string(getegid());
}

// Ignored and blocked signals and running interval timers survive exec, into the helper and on
// into every command it starts. An ignored SIGCHLD lets the kernel reap the shell before pclose()
// can, so every command would look failed; a pending alarm would end the helper between two
// route changes.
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
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const itimerval off{};
    for (const int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) {
        setitimer(timer, &off, nullptr);
    }
}

// Resource limits survive exec too. A file size limit breaks the state file and the log, and
// limits on descriptors, memory, stack or CPU time make a popen, a fork or an exec fail between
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
// first line is written: default signals and lifted limits (above), a fixed PATH (a shell
// resolving `ip` through the caller's PATH would run the caller's program as root),
// descriptors 0-2 open so no file we open can land on them, no other inherited descriptor,
// and a known working directory and umask.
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

void printUsage(const std::string& program) {
    writeLine(stderr, "Usage:");
    writeLine(stderr, "  " + program + " start <server_host_or_ip>");
    writeLine(stderr, "  " + program + " stop <server_host_or_ip>");
}

}  // namespace

int main(int argc, char** argv) {
    sanitizeProcess();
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
    if (argc < 3) {
        printUsage(program);
        return 1;
    }
    const std::string action = argv[1];
    const std::string host = argv[2];
    if (action == "start") {
        return startRouting(host);
    }
    if (action == "stop") {
        return stopRouting(host);
    }
    printUsage(program);
    return 1;
}
