// The route-state file in the root-owned state directory, the session's owner and the run's lock
// (security rules 2 and 8 in docs/architecture.md).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "route_helper/helper.h"
#include "route_helper/protocol.h"

namespace route_helper {

Owner g_caller;
uid_t g_callerUid = 0;

namespace {

// The state lives in a directory that only root can write to, so no other user can plant,
// replace or block the file there.
constexpr const char* kStateDirectory = "/run/vorn_vpn";
using protocol::kStateFilePath;

// The most the helper ever writes (a few hundred bytes as a rule); a larger file is not its own.
using protocol::kStateFileMaxBytes;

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
    text += "ipv4_metric=" + state.ipv4.metric + "\n";
    text += "ipv4_proto=" + state.ipv4.protocol + "\n";
    text += "ipv6_metric=" + state.ipv6.metric + "\n";
    text += "ipv6_proto=" + state.ipv6.protocol + "\n";
    text += "pinned_ipv4_iface=" + state.pinned_ipv4.iface + "\n";
    text += "pinned_ipv4_gateway=" + state.pinned_ipv4.gateway + "\n";
    text += "pinned_ipv6_iface=" + state.pinned_ipv6.iface + "\n";
    text += "pinned_ipv6_gateway=" + state.pinned_ipv6.gateway + "\n";
    text += "routed_ipv4=" + joinCsv(state.routed_ipv4) + "\n";
    text += "routed_ipv6=" + joinCsv(state.routed_ipv6) + "\n";
    text += std::string("ipv6_prohibited=") + flag(state.ipv6_prohibited) + "\n";
    text += std::string("block=") + flag(state.blocking) + "\n";
    if (!state.dns_mode.empty()) {
        text += "dns_mode=" + state.dns_mode + "\n";
    }
    if (!state.split_mode.empty()) {
        text += "split_mode=" + state.split_mode + "\n";
        text += "split_src_valid_mark=" + state.split_src_valid_mark + "\n";
    }
    return text;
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
        } else if (key == "ipv4_metric") {
            state.ipv4.metric = value;
        } else if (key == "ipv4_proto") {
            state.ipv4.protocol = value;
        } else if (key == "ipv6_metric") {
            state.ipv6.metric = value;
        } else if (key == "ipv6_proto") {
            state.ipv6.protocol = value;
        } else if (key == "pinned_ipv4_iface") {
            state.pinned_ipv4.iface = value;
        } else if (key == "pinned_ipv4_gateway") {
            state.pinned_ipv4.gateway = value;
        } else if (key == "pinned_ipv6_iface") {
            state.pinned_ipv6.iface = value;
        } else if (key == "pinned_ipv6_gateway") {
            state.pinned_ipv6.gateway = value;
        } else if (key == "routed_ipv4") {
            state.routed_ipv4 = canonicalPrefixes(AF_INET, splitCsv(value));
        } else if (key == "routed_ipv6") {
            state.routed_ipv6 = canonicalPrefixes(AF_INET6, splitCsv(value));
        } else if (key == "ipv6_prohibited") {
            state.ipv6_prohibited = value == "1";
        } else if (key == "block") {
            state.blocking = value == "1";
        } else if (key == "dns_mode" && isDnsMode(value)) {
            state.dns_mode = value;
        } else if (key == "split_mode" && isSplitMode(value)) {
            state.split_mode = value;
        } else if (key == "split_src_valid_mark") {
            state.split_src_valid_mark = value;
        }
    }
    state.ipv4 = sanitized(AF_INET, state.ipv4);
    state.ipv6 = sanitized(AF_INET6, state.ipv6);
    state.pinned_ipv4 = sanitized(AF_INET, state.pinned_ipv4);
    state.pinned_ipv6 = sanitized(AF_INET6, state.pinned_ipv6);
    return state;
}

// What a state path holds: nothing, an entry that is no saved state, or the saved state.
struct StateEntry {
    bool present = false;
    std::optional<SavedState> state;
};

StateEntry readStateFile(const char* path) {
    const OwnFile file = readOwnFile(path, kStateFileMaxBytes);
    if (!file.content) {
        return {file.present, std::nullopt};
    }
    return {true, parseState(*file.content)};
}

}  // namespace

bool prepareStateDirectory() {
    return prepareDirectory(kStateDirectory, 0755);
}

bool saveState(const SavedState& state) {
    // Stop and the watchdog refuse a larger file (see readStateFile). Saved anyway, it would be a
    // state that no stop can read, and the default route it replaced would be lost.
    const std::string text = stateFileText(state);
    return text.size() <= kStateFileMaxBytes && prepareStateDirectory() &&
           replaceFile(kStateFilePath, text, FileOwner{}) == 0;
}

std::optional<FoundState> readState() {
    StateEntry entry;
    switch (directoryState(kStateDirectory)) {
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
    if (directoryState(kStateDirectory) == DirectoryState::trusted) {
        unlink(kStateFilePath);
    }
    // A legacy file is removed only when it was the state restored from: any other entry in
    // /tmp may belong to somebody else.
    if (saved && saved->legacy) {
        unlink(kLegacyStateFilePath);
    }
}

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
    // init is what a caller that exited at once leaves as the helper's parent, never an owner.
    if (owner.pid <= 1) {
        return false;
    }
    const auto start = processStartTime(owner.pid);
    return start && *start == owner.start;
}

bool isCaller(const Owner& owner) {
    return g_caller.pid != 0 && owner.pid == g_caller.pid && owner.start == g_caller.start;
}

std::string describe(const Owner& owner) {
    return "pid " + std::to_string(owner.pid) + ", uid " + std::to_string(owner.uid);
}

// A saved session whose owner still runs and is somebody else.
bool heldByAnother(const std::optional<FoundState>& saved) {
    return saved && isAlive(saved->state.owner) && !isCaller(saved->state.owner);
}

// An exclusive lock on a root-owned file in the state directory, for the whole run; the
// descriptor is close-on-exec, so no command the helper starts can keep it after the helper.
// Returns false when another run still held it at `giveUp`.
bool takeLock(Clock::time_point giveUp) {
    const int fd = open(kLockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0) {
        notice(std::string("cannot open the lock ") + kLockPath);
        return false;
    }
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

}  // namespace route_helper
