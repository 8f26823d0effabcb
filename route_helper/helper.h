// What the parts of the route helper share: the session's records, the run's clock and each
// part's entry points. Everything here runs as root (see route_helper.cpp).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace route_helper {

constexpr const char* kTunInterface = "vorn_vpn0";

// Split tunnelling: the mark that sockets of a marked scope carry, and the routing table that
// holds the uplink's default route for the traffic that goes outside.
constexpr unsigned kSplitMark = 0x766e;
constexpr int kSplitTable = 30318;

// One run of the helper at a time, machine-wide (security rule 8 in docs/architecture.md).
constexpr const char* kLockPath = "/run/vorn_vpn/lock";

// Where earlier helpers kept the state: a machine upgraded in the middle of a session still has its
// routes saved there, so stop reads it while the file above is absent.
constexpr const char* kLegacyStateFilePath = "/tmp/vorn_vpn_route_state_linux.txt";

using Clock = std::chrono::steady_clock;

struct DefaultRoute {
    bool valid = false;
    std::string iface;
    std::string gateway;
    // As the kernel lists them; empty where a record predates them (the kernel's defaults then).
    std::string metric;
    std::string protocol;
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
    // The uplinks the server is pinned through now; start's, or repin's after a network change.
    // `ipv4` and `ipv6` stay what start found, for stop to put back.
    DefaultRoute pinned_ipv4;
    DefaultRoute pinned_ipv6;
    // Routes more specific than the default that were taken into the tunnel because they led
    // outside (a network's 0.0.0.0/1 and 128.0.0.0/1), and an IPv6 default that arrived after an
    // IPv4-only start and that the tunnel refused, so IPv6 is refused instead of leaving outside.
    std::vector<std::string> routed_ipv4;
    std::vector<std::string> routed_ipv6;
    bool ipv6_prohibited = false;
    // Our table is in place; what the app reads to know that traffic is blocked.
    bool blocking = false;
    // Who holds the tunnel's name servers (protocol.h's DNS modes); empty before the start has
    // handed them to anybody, and in a state of an earlier helper.
    std::string dns_mode;
    // protocol.h's split modes; empty without split tunnelling. The reverse-path setting as the
    // start found it, for stop to put back.
    std::string split_mode;
    std::string split_src_valid_mark;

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
    std::string splitMode;  // start's --split, split-attach's --mode
    std::string cgroup;     // split-attach's scope
};

// Who called (state.cpp): the owner of what this run starts.
extern Owner g_caller;
extern uid_t g_callerUid;
// The run's deadlines (process.cpp): commands end at the first, the undo of a start at the second.
extern Clock::time_point g_deadline;
extern Clock::time_point g_finalDeadline;
// The process group of the command that runs now, for the alarm backstop to end with the helper.
extern volatile sig_atomic_t g_commandGroup;

// A command was ended because the run's time was up.
struct OutOfTime {};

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
    bool timedOut = false;  // ended at its own limit (runInChild)
};

struct FoundState {
    SavedState state;
    bool legacy = false;
};

struct Resolvers {
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
};

enum class Phase { starting, settled };

enum class Nftables { unusable, usable, ourTableInPlace };

// ---- text.cpp: output lines and the values that reach commands -------------------------------

void writeLine(FILE* stream, const std::string& line);
void info(const std::string& text);
void notice(const std::string& text);
std::string trim(const std::string& text);
std::vector<std::string> lines(const std::string& text);
bool startsWith(const std::string& text, const std::string& prefix);
std::optional<std::string> canonicalAddress(int family, const std::string& text);
bool isInterfaceName(const std::string& name);
// Plain decimal digits, 1 to `most` of them.
bool isNumber(const std::string& text, size_t most);
unsigned long long decimal(const std::string& text);
std::string joinCsv(const std::vector<std::string>& items);
std::vector<std::string> splitCsv(const std::string& text);
void appendUnique(std::vector<std::string>& list, const std::string& item);
std::vector<std::string> canonicalList(int family, const std::vector<std::string>& items);

// ---- process.cpp: the helper's own process, its clock, and the commands it runs ---------------

void sanitizeProcess();
std::string idsText();
void startClock(int limitSeconds, Clock::duration reserve);
std::string findProgram(const std::string& name);
int millisecondsUntil(Clock::time_point deadline);
void closeIfOpen(int& fd);
Outcome run(const Command& command);
Outcome runInChild(const std::string& name, const std::function<int()>& work,
                   Clock::duration limit);
bool runOk(const Command& command, bool required);
Command ip(std::vector<std::string> args);

// ---- files.cpp: files the helper keeps as root ------------------------------------------------

enum class DirectoryState { missing, untrusted, trusted };

// A file's content where it is root's own regular file; `present` says whether anything is at the
// path at all.
struct OwnFile {
    bool present = false;
    std::optional<std::string> content;
};

struct FileOwner {
    mode_t mode = 0644;
    uid_t uid = 0;
    gid_t gid = 0;
};

bool writeAll(int fd, const std::string& text);
bool readAtMost(int fd, size_t limit, std::string& content);
DirectoryState directoryState(const char* path);
bool prepareDirectory(const char* path, mode_t mode);
OwnFile readOwnFile(const char* path, size_t limit);
int replaceFile(const std::string& path, const std::string& text, const FileOwner& owner);

// ---- state.cpp: the state file, owners and the lock -------------------------------------------

bool prepareStateDirectory();
bool saveState(const SavedState& state);
std::optional<FoundState> readState();
void removeState(const std::optional<FoundState>& saved);
std::optional<unsigned long long> processStartTime(pid_t pid);
bool isAlive(const Owner& owner);
bool isCaller(const Owner& owner);
std::string describe(const Owner& owner);
bool heldByAnother(const std::optional<FoundState>& saved);
bool takeLock(Clock::time_point giveUp);

// ---- lookup.cpp: the server's and the allowed hosts' names, each within a limit of its own ------

bool resolveHost(const std::string& hostText, std::vector<std::string>& ipv4,
                 std::vector<std::string>& ipv6);

// ---- routes.cpp --------------------------------------------------------------------------------

const char* familyFlag(int family);  // ip's -4 or -6

DefaultRoute sanitized(int family, DefaultRoute route);
std::vector<std::string> canonicalPrefixes(int family, const std::vector<std::string>& items);
std::vector<DefaultRoute> defaultRoutes(int family);
DefaultRoute detectDefaultRoute(int family);
int pinHostRoutes(int family, const DefaultRoute& route, const std::vector<std::string>& servers);
void deleteHostRoutes(int family, const std::vector<std::string>& servers);
void deleteRoutedPrefixes(const SavedState& state);
int restoreSession(const SavedState& state);
bool restoreIfStillOurs(int family, const DefaultRoute& saved);
bool routeDefaultThroughTunnel(int family);
// IPv6 refused at once (a prohibit route below every uplink's), where the tunnel cannot carry it.
bool prohibitIpv6();
bool takeOutsideRoutesIntoTunnel(SavedState& state);
int routeThroughTunnel(SavedState& state);

// ---- resolv_conf.cpp: /etc/resolv.conf, and the direct DNS mode --------------------------------

struct ResolvConf {
    bool exists = false;  // anything at the path, a dangling link too
    bool symlink = false;
    std::string linkTarget;  // a link's own text
    std::string path;        // where it leads (the path itself for a file)
    std::string content;     // what the resolver reads, through a link
    FileOwner owner;         // of the entry itself
    bool locked = false;     // an immutable or append-only file
};

ResolvConf readResolvConf();
std::vector<std::string> nameservers(const std::string& content);
// The "nameserver" lines that name `servers`, in order.
std::string serverLines(const std::vector<std::string>& servers);
// Whether the file's first name servers are `servers`, in order.
bool namesFirst(const std::string& content, const std::vector<std::string>& servers);
bool waitForNameservers(const std::vector<std::string>& servers, Clock::duration within);
// Writes our file over /etc/resolv.conf, keeping a backup of the original under /var/lib/vorn_vpn
// (once: a rewrite keeps the first one); false where the file could not be changed.
bool writeResolvConf(const std::vector<std::string>& servers);
// Puts the original back where a backup is kept and the live file is still ours; drops the backup
// where somebody wrote a new one since.
void restoreResolvConf();

// ---- dns.cpp: who holds the tunnel's name servers
// -------------------------------------------------

bool isDnsMode(const std::string& text);
// The tunnel's name servers of a family: the ones the block lets port 53 reach through vorn_vpn0.
const std::vector<std::string>& tunnelDnsServers(int family);
// The mode a start would use now (none where the file cannot be changed: `blocked`).
struct DnsChoice {
    std::string mode;
    bool blocked = false;
};
DnsChoice chooseDnsMode();
// Hands the servers to `mode`'s owner (falling back to the file itself), recording the mode in the
// state before each change. 0, 5 or 19.
int takeDns(SavedState& state, const std::string& mode);
void restoreDns(const SavedState& state);
// The direct mode's file written again where somebody replaced it. 0 or 19.
int reassertDns(const SavedState& state);
const Resolvers& upstreamResolvers();

// ---- block.cpp (security rule 9) ---------------------------------------------------------------

// The local network of a family, as prefixes: private ranges, link-local, multicast (and the
// IPv4 broadcast). The block lets it through, and a route into it leads to the machine's
// neighbours, never outside.
const std::vector<std::string>& localNetworks(int family);
Nftables nftablesState(bool tableComesFirst);
bool tableExists();
bool installTable(const SavedState& state, Phase phase);
void removeTable();

// ---- split_tunnel.cpp -------------------------------------------------------------------------

bool isSplitMode(const std::string& text);
// The mark's rules and table (recorded in the state first); false where a command failed.
bool installSplitRouting(SavedState& state, const std::string& mode);
void removeSplitRouting(const SavedState& state);
// The table's way outside moved to the uplink that repin pinned through.
bool followUplinks(const SavedState& state);
// split-attach, on the session given. 0, 18, 22 or 23.
int attachSplitMark(const Request& request, const SavedState& session);

}  // namespace route_helper
