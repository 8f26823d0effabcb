// Split tunnelling: sockets made inside a marked cgroup carry our mark, the mark has routes of its
// own, and the block knows it. The mark is set by a tiny eBPF program attached to a systemd scope
// of the caller; it stays attached until the scope goes, so the helper runs once per scope and
// never executes the user's program.

#include <fcntl.h>
#include <linux/bpf.h>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>

#include "route_helper/helper.h"
#include "route_helper/protocol.h"

namespace route_helper {

namespace {

// The rules sit above main's (32766) and below the local table's, in a band of our own.
constexpr int kRuleTunnelDns = 7600;
constexpr int kRuleMainNoDefault = 7601;
constexpr int kRuleUplink = 7602;
// The kernel's highest metric: every other default route of the table comes first.
constexpr const char* kLastMetric = "4294967295";
constexpr const char* kSrcValidMark = "/proc/sys/net/ipv4/conf/all/src_valid_mark";

std::string markText() {
    return std::to_string(kSplitMark);
}

// Rules whose mark test is negated in "allow": there the unmarked traffic is what goes outside.
std::vector<std::string> markSelector(const std::string& mode) {
    if (mode == protocol::kSplitAllow) {
        return {"not", "fwmark", markText()};
    }
    return {"fwmark", markText()};
}

std::vector<std::string> withArgs(std::vector<std::string> head,
                                  const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

void deleteUplinkRoute(int family) {
    run(ip({familyFlag(family), "route", "del", "default", "table", std::to_string(kSplitTable)}));
}

void deleteRules(int family) {
    for (const int priority : {kRuleTunnelDns, kRuleMainNoDefault, kRuleUplink}) {
        // One rule per address of the tunnel's servers may share a priority.
        for (int i = 0; i < 16; ++i) {
            if (run(ip({familyFlag(family), "rule", "del", "priority", std::to_string(priority)}))
                    .status != 0) {
                break;
            }
        }
    }
    // A flush of an IPv6 table leaves its unreachable route; each route goes by itself.
    const std::string table = std::to_string(kSplitTable);
    deleteUplinkRoute(family);
    run(ip({familyFlag(family), "route", "del", "unreachable", "default", "metric", kLastMetric,
            "table", table}));
}

// The uplink the session leaves by now: repin's after a network change, else start's.
DefaultRoute uplinkOf(const DefaultRoute& pinned, const DefaultRoute& saved) {
    if (pinned.iface.empty()) {
        return saved;
    }
    DefaultRoute uplink = pinned;
    uplink.valid = true;
    return uplink;
}

bool tableRoutes(int family, const DefaultRoute& uplink) {
    const std::string flag = familyFlag(family);
    const std::string table = std::to_string(kSplitTable);
    if (uplink.valid && isInterfaceName(uplink.iface)) {
        std::vector<std::string> route{flag, "route", "replace", "default"};
        if (!uplink.gateway.empty()) {
            route.insert(route.end(), {"via", uplink.gateway});
        }
        route.insert(route.end(), {"dev", uplink.iface, "table", table});
        if (!runOk(ip(route), true)) {
            return false;
        }
    }
    return runOk(ip({flag, "route", "replace", "unreachable", "default", "metric", kLastMetric,
                     "table", table}),
                 true);
}

bool routeFamily(int family, const DefaultRoute& uplink, const std::string& mode) {
    const std::string flag = familyFlag(family);
    const std::string table = std::to_string(kSplitTable);
    if (!tableRoutes(family, uplink)) {
        return false;
    }
    for (const auto& server : tunnelDnsServers(family)) {
        if (!runOk(ip({flag, "rule", "add", "priority", std::to_string(kRuleTunnelDns), "to",
                       server, "lookup", "main"}),
                   true)) {
            return false;
        }
    }
    const std::vector<std::string> selector = markSelector(mode);
    return runOk(ip(withArgs({flag, "rule", "add", "priority", std::to_string(kRuleMainNoDefault)},
                             withArgs(selector, {"lookup", "main", "suppress_prefixlength", "0"}))),
                 true) &&
           runOk(ip(withArgs({flag, "rule", "add", "priority", std::to_string(kRuleUplink)},
                             withArgs(selector, {"lookup", table}))),
                 true);
}

std::string readSrcValidMark() {
    std::ifstream file(kSrcValidMark);
    std::string value;
    std::getline(file, value);
    return trim(value);
}

void writeSrcValidMark(const std::string& value) {
    std::ofstream file(kSrcValidMark);
    file << value << "\n";
}

// ---- attaching the mark -----------------------------------------------------------------------

// Where the cgroup2 hierarchy is mounted (/sys/fs/cgroup, or /sys/fs/cgroup/unified on a hybrid
// machine); empty without one.
std::string cgroup2Mount() {
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(dash + 3));
        std::string type;
        fields >> type;
        if (type != "cgroup2") {
            continue;
        }
        std::istringstream head(line.substr(0, dash));
        std::string id, parent, device, root, point;
        head >> id >> parent >> device >> root >> point;
        // Mount points escape blanks as octal; a point with one is not used.
        if (point.find('\\') == std::string::npos) {
            return point;
        }
    }
    return "";
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t begin = 1;
    while (begin <= path.size()) {
        const size_t end = path.find('/', begin);
        parts.push_back(
            path.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) {
            break;
        }
        begin = end + 1;
    }
    return parts;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A scope under the user manager of `uid`, as systemd lays it out:
// /user.slice/user-UID.slice/user@UID.service/.../NAME.scope. Why not, or empty.
std::string layoutRefusal(const std::string& path, uid_t uid) {
    if (path.empty() || path.front() != '/') {
        return "the cgroup path must begin with /";
    }
    const std::vector<std::string> parts = components(path);
    for (const auto& part : parts) {
        if (part.empty() || part == "." || part == "..") {
            return "the cgroup path has an empty, . or .. component";
        }
    }
    const std::string id = std::to_string(uid);
    if (parts.size() < 4 || parts[0] != "user.slice" || parts[1] != "user-" + id + ".slice" ||
        parts[2] != "user@" + id + ".service") {
        return "the cgroup is not under user@" + id + ".service";
    }
    if (!endsWith(parts.back(), ".scope")) {
        return "the cgroup is not a systemd scope";
    }
    return "";
}

// The scope's directory, walked one component at a time without following a link, so that what
// is checked is what the program is attached to. -1 with `why` set on a refusal.
int openScope(const std::string& mount, const std::string& path, uid_t uid, std::string& why) {
    int fd = open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open the cgroup2 mount " + mount + ": " + std::strerror(errno);
        return -1;
    }
    for (const auto& part : components(path)) {
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close(fd);
        if (next < 0) {
            why = "cannot open " + part + " in the cgroup path: " + std::strerror(error);
            return -1;
        }
        fd = next;
    }
    struct statfs filesystem {};
    struct stat status {};
    if (fstatfs(fd, &filesystem) != 0 || filesystem.f_type != CGROUP2_SUPER_MAGIC ||
        fstat(fd, &status) != 0) {
        why = "the path is not a cgroup2 directory";
    } else if (status.st_uid != uid) {
        why = "the scope belongs to uid " + std::to_string(status.st_uid) + ", not to uid " +
              std::to_string(uid);
    }
    if (!why.empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

long bpf(int command, bpf_attr& attr) {
    return syscall(__NR_bpf, command, &attr, sizeof attr);
}

bpf_insn instruction(__u8 code, __u8 dst, __u8 src, __s16 off, __s32 imm) {
    bpf_insn insn{};
    insn.code = code;
    insn.dst_reg = dst;
    insn.src_reg = src;
    insn.off = off;
    insn.imm = imm;
    return insn;
}

// r2 = MARK; ctx->mark = r2; return 1 (the socket is allowed).
int loadMarkProgram(std::string& why) {
    const bpf_insn program[] = {
        instruction(BPF_ALU64 | BPF_MOV | BPF_K, BPF_REG_2, 0, 0, static_cast<__s32>(kSplitMark)),
        instruction(BPF_STX | BPF_MEM | BPF_W, BPF_REG_1, BPF_REG_2, offsetof(bpf_sock, mark), 0),
        instruction(BPF_ALU64 | BPF_MOV | BPF_K, BPF_REG_0, 0, 0, 1),
        instruction(BPF_JMP | BPF_EXIT, 0, 0, 0, 0),
    };
    static char log[4096];
    bpf_attr attr{};
    attr.prog_type = BPF_PROG_TYPE_CGROUP_SOCK;
    attr.expected_attach_type = BPF_CGROUP_INET_SOCK_CREATE;
    attr.insns = reinterpret_cast<__u64>(program);
    attr.insn_cnt = sizeof program / sizeof program[0];
    attr.license = reinterpret_cast<__u64>("GPL");
    attr.log_buf = reinterpret_cast<__u64>(log);
    attr.log_size = sizeof log;
    attr.log_level = 1;
    const long fd = bpf(BPF_PROG_LOAD, attr);
    if (fd < 0) {
        why = std::string("the kernel refused the eBPF program: ") + std::strerror(errno);
        if (log[0] != '\0') {
            why += " (" + trim(log) + ")";
        }
        return -1;
    }
    return static_cast<int>(fd);
}

}  // namespace

bool isSplitMode(const std::string& text) {
    return text == protocol::kSplitAllow || text == protocol::kSplitDisallow;
}

bool installSplitRouting(SavedState& state, const std::string& mode) {
    state.split_mode = mode;
    if (state.split_src_valid_mark.empty()) {
        state.split_src_valid_mark = readSrcValidMark();
    }
    if (!saveState(state)) {
        notice("could not save route state");
        return false;
    }
    // Replies to marked sockets come in on the uplink while the default leads into the tunnel:
    // reverse-path filtering must weigh the mark.
    writeSrcValidMark("1");
    deleteRules(AF_INET);
    deleteRules(AF_INET6);
    const bool routed = routeFamily(AF_INET, uplinkOf(state.pinned_ipv4, state.ipv4), mode) &&
                        routeFamily(AF_INET6, uplinkOf(state.pinned_ipv6, state.ipv6), mode);
    if (routed) {
        info(mode == protocol::kSplitAllow ? "split tunnelling: only marked sockets use the tunnel"
                                           : "split tunnelling: marked sockets bypass the tunnel");
    }
    return routed;
}

bool followUplinks(const SavedState& state) {
    if (state.split_mode.empty()) {
        return true;
    }
    // The old uplink's route goes first: one through a gateway that left would stay.
    deleteUplinkRoute(AF_INET);
    deleteUplinkRoute(AF_INET6);
    return tableRoutes(AF_INET, uplinkOf(state.pinned_ipv4, state.ipv4)) &&
           tableRoutes(AF_INET6, uplinkOf(state.pinned_ipv6, state.ipv6));
}

void removeSplitRouting(const SavedState& state) {
    if (state.split_mode.empty()) {
        return;
    }
    deleteRules(AF_INET);
    deleteRules(AF_INET6);
    if (state.split_src_valid_mark == "0" || state.split_src_valid_mark == "1" ||
        state.split_src_valid_mark == "2") {
        writeSrcValidMark(state.split_src_valid_mark);
    }
    info("split tunnelling routes removed");
}

int attachSplitMark(const Request& request, const SavedState& session) {
    if (session.split_mode.empty()) {
        notice("the session has no split tunnelling; nothing changed");
        return protocol::kExitNoSession;
    }
    if (session.split_mode != request.splitMode) {
        notice("the session splits in mode " + session.split_mode + ", not " + request.splitMode +
               "; nothing changed");
        return protocol::kExitSplitRefused;
    }
    // The caller's own scopes; root acting by force, the session owner's.
    const uid_t uid = request.force && g_callerUid == 0 ? session.owner.uid : g_callerUid;
    std::string why = layoutRefusal(request.cgroup, uid);
    const std::string mount = why.empty() ? cgroup2Mount() : "";
    if (why.empty() && mount.empty()) {
        why = "no cgroup2 file system is mounted";
    }
    const int scope = why.empty() ? openScope(mount, request.cgroup, uid, why) : -1;
    if (scope < 0) {
        notice("refused " + request.cgroup + ": " + why + "; nothing changed");
        return protocol::kExitSplitRefused;
    }
    const int program = loadMarkProgram(why);
    if (program < 0) {
        close(scope);
        notice(why + "; split tunnelling needs eBPF for cgroups (CONFIG_CGROUP_BPF)");
        return protocol::kExitSplitUnsupported;
    }
    bpf_attr attr{};
    attr.target_fd = static_cast<__u32>(scope);
    attr.attach_bpf_fd = static_cast<__u32>(program);
    attr.attach_type = BPF_CGROUP_INET_SOCK_CREATE;
    attr.attach_flags = BPF_F_ALLOW_MULTI;
    const long attached = bpf(BPF_PROG_ATTACH, attr);
    const int error = errno;
    close(program);
    close(scope);
    if (attached != 0) {
        notice(std::string("the kernel refused to attach the eBPF program: ") +
               std::strerror(error));
        return protocol::kExitSplitUnsupported;
    }
    info("sockets made in " + request.cgroup + " now carry the split mark");
    return 0;
}

}  // namespace route_helper
