// route_helper: switches the machine's default routes and DNS to the VPN's TUN interface, blocks
// every other way out while a session should be up, and puts everything back. Installed setuid
// root; everything here runs with full privileges, so it trusts no part of the caller's
// environment, runs its commands without a shell and re-validates every value it passes on.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "route_helper/helper.h"
#include "route_helper/protocol.h"

namespace route_helper {

namespace {

// The helper's own limits (security rule 10 in docs/architecture.md): the caller cannot signal a
// set-user-ID child, so only the helper can end a run that hangs. A start keeps the last seconds of
// its limit for undoing what it changed.
constexpr int kStartLimitSeconds = 20;
constexpr int kOtherLimitSeconds = 15;
constexpr auto kStartUndoReserve = std::chrono::seconds(4);
constexpr auto kOtherReserve = std::chrono::seconds(1);

// Undoes a session whose owner is gone, or a block left with no session. The table stays when
// the caller replaces it at once (a start that blocks), so that no moment goes unblocked.
int repairSession(const std::optional<FoundState>& saved, bool keepTable) {
    if (saved) {
        const SavedState& state = saved->state;
        notice("undoing a session whose owner is gone (" + describe(state.owner) + ")");
        removeSplitRouting(state);
        restoreDns(state);
        deleteRoutedPrefixes(state);
        deleteHostRoutes(AF_INET, state.server_ipv4);
        deleteHostRoutes(AF_INET6, state.server_ipv6);
        if (!restoreIfStillOurs(AF_INET, state.ipv4)) {
            return protocol::kExitIpv4RouteNotRestored;
        }
        if (!restoreIfStillOurs(AF_INET6, state.ipv6)) {
            return protocol::kExitIpv6RouteNotRestored;
        }
        removeState(saved);
    } else {
        // After a reboot /run holds no state, but a backup of /etc/resolv.conf may be left.
        restoreResolvConf();
        if (!keepTable && tableExists()) {
            notice("lifting a block left with no session");
        }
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
    return protocol::kExitNoLock;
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
    state.blocking = true;
    if (fresh) {
        if (!resolveInto(request, state)) {
            return protocol::kExitServerUnresolved;
        }
        if (!saveState(state)) {
            notice("could not save route state");
            return protocol::kExitStateNotSaved;
        }
        if (!installTable(state, Phase::starting)) {
            removeState(std::nullopt);
            notice(
                "nftables is missing or unusable (it refused the block); install the package "
                "nftables. Nothing was changed");
            return protocol::kExitNoNftables;
        }
        return 0;
    }
    if (!saveState(state)) {
        notice("could not save route state");
        return protocol::kExitStateNotSaved;
    }
    // The addresses known so far (an own restart's) stay reachable: xray's connection holds.
    if (!installTable(state, Phase::starting)) {
        return protocol::kExitNoNftables;
    }
    if (!resolveInto(request, state)) {
        installTable(state, Phase::settled);
        return protocol::kExitServerUnresolved;
    }
    if (!saveState(state)) {
        notice("could not save route state");
        installTable(state, Phase::settled);
        return protocol::kExitStateNotSaved;
    }
    return installTable(state, Phase::starting) ? 0 : protocol::kExitNoNftables;
}

int blockTraffic(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (heldByAnother(saved)) {
        return refuseForeignSession(saved);
    }
    // With no state at all the table is the first change this run makes.
    const Nftables nftables = nftablesState(!saved);
    if (nftables == Nftables::unusable) {
        return protocol::kExitNoNftables;
    }
    int failure = 0;
    std::optional<SavedState> state = takeOver(saved, true, failure);
    if (!state) {
        return failure;
    }
    state->owner = g_caller;
    state->local_network = request.localNetwork;
    try {
        return blockForStart(request, *state, !saved && nftables == Nftables::usable);
    } catch (const OutOfTime&) {
        // Out of time while the table let DNS through: the block keeps only its settled form.
        g_deadline = g_finalDeadline;
        try {
            if (tableExists()) {
                installTable(*state, Phase::settled);
            }
        } catch (const OutOfTime&) {
        }
        throw;
    }
}

// A session reduced to its block: no routes saved, the owner and the allowed addresses kept, so
// that nobody else's repair lifts a live owner's block.
SavedState blockOnly(SavedState state) {
    state.ipv4 = {};
    state.ipv6 = {};
    state.pinned_ipv4 = {};
    state.pinned_ipv6 = {};
    state.routed_ipv4.clear();
    state.routed_ipv6.clear();
    state.ipv6_prohibited = false;
    state.blocking = true;
    state.dns_mode.clear();
    state.split_mode.clear();
    state.split_src_valid_mark.clear();
    return state;
}

int startRouting(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (heldByAnother(saved)) {
        return refuseForeignSession(saved);
    }
    const Nftables nftables = request.block ? nftablesState(false) : Nftables::usable;
    if (nftables == Nftables::unusable) {
        return protocol::kExitNoNftables;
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
                return protocol::kExitNoDefaultRoute;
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
            // A block this owner kept stays until its stop lifts it.
            state.blocking = tableExists();
            if (!resolveInto(request, state)) {
                return protocol::kExitServerUnresolved;
            }
            if (!saveState(state)) {
                notice("could not save route state");
                return protocol::kExitStateNotSaved;
            }
        }
        // Who gets the tunnel's name servers is decided once, before the routes change; an own
        // restart keeps the owner its first start found.
        std::string dnsMode = state.dns_mode;
        if (dnsMode.empty() || dnsMode == protocol::kDnsModeNone) {
            const DnsChoice dns = chooseDnsMode();
            if (dns.blocked) {
                notice(
                    "/etc/resolv.conf is immutable or append-only, so the tunnel's name servers "
                    "cannot be set; the routes were left alone (the helper never lifts the flag)");
                return fail(protocol::kExitResolvConfLocked);
            }
            dnsMode = dns.mode;
        }
        const int routed = routeThroughTunnel(state);
        // What the routing took into the tunnel is recorded for stop, also when it failed later.
        if (!saveState(state)) {
            notice("could not save route state");
        }
        if (routed != 0) {
            return fail(routed);
        }
        if (!request.splitMode.empty()) {
            if (!installSplitRouting(state, request.splitMode)) {
                return fail(protocol::kExitSplitRoutesRefused);
            }
        } else if (!state.split_mode.empty()) {
            // An own restart without the split ends the one the first start set up.
            removeSplitRouting(state);
            state.split_mode.clear();
            state.split_src_valid_mark.clear();
            saveState(state);
        }
        if (const int code = takeDns(state, dnsMode)) {
            return fail(code);
        }
        if (blocking && !installTable(state, Phase::settled)) {
            return protocol::kExitNoNftables;
        }
        info("IPv4/IPv6 routing and DNS applied successfully");
        return 0;
    } catch (const OutOfTime&) {
        notice("start ran out of its time limit; undoing its route changes");
        g_deadline = g_finalDeadline;
        try {
            if (restoreSession(state) == 0) {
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
        return protocol::kExitOutOfTime;
    }
}

// stop and repin act on a session only for its owner, or for root with --force; a session whose
// owner is gone only for a caller of the owner's uid, or root. 0 or 15.
int refuseUnlessOwner(const Request& request, const std::optional<FoundState>& saved) {
    // A state of an earlier version names no owner, and no uid either.
    const bool otherUser = saved && saved->state.owner.pid != 0 && g_callerUid != 0 &&
                           saved->state.owner.uid != g_callerUid;
    if (!heldByAnother(saved) && !otherUser) {
        return 0;
    }
    if (!request.force) {
        notice("not this session's owner (owner " + describe(saved->state.owner) +
               "); nothing changed. Root may act on it with " + request.verb + " --force");
        return protocol::kExitNotOwner;
    }
    if (g_callerUid != 0) {
        notice(request.verb + " --force is for root only; nothing changed");
        return protocol::kExitNotOwner;
    }
    notice(request.verb + " on the session of owner " + describe(saved->state.owner) + " by force");
    return 0;
}

// A stop finishes all it can whatever fails on the way: DNS, the tunnel's routes and the pins go,
// the saved default routes come back (one whose link is gone is left to the network manager),
// and the block is lifted or kept as asked. Only a saved route that the kernel refused although
// its link is there fails the stop (12, 13): the state then keeps the routes for a later stop.
int stopRouting(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (const int refused = refuseUnlessOwner(request, saved)) {
        return refused;
    }
    if (!saved) {
        notice("no saved state, trying best-effort cleanup");
    }
    // The host given is not looked up: a resolver that does not answer would hold the restore,
    // and a host route to what the name means now may be somebody else's. Only the addresses
    // the state recorded are removed.
    const SavedState state = saved ? saved->state : SavedState{};
    const int failure = restoreSession(state);
    const bool keepTable = request.keepBlocking && tableExists();
    if (!keepTable && !request.keepBlocking) {
        removeTable();
    }
    if (keepTable || failure != 0) {
        // What stays: the block (without the DNS exception of a start), the routes still to put
        // back, and the owner.
        SavedState left = failure != 0 ? state : blockOnly(state);
        left.blocking = keepTable;
        left.owner = g_caller;
        if (keepTable) {
            installTable(left, Phase::settled);
        }
        if (!saveState(left)) {
            notice("could not save route state");
            return protocol::kExitStateNotSaved;
        }
        if (saved && saved->legacy) {
            unlink(kLegacyStateFilePath);
        }
    } else {
        removeState(saved);
    }
    if (failure != 0) {
        notice(
            std::string("a saved default route could not be put back; a later stop tries again") +
            (keepTable ? "; traffic stays blocked" : ""));
        return failure;
    }
    info(keepTable ? "IPv4/IPv6 routing restored successfully; traffic stays blocked"
                   : "IPv4/IPv6 routing restored successfully");
    return 0;
}

// After a network change the pinned host routes may lead to a gateway that is gone, another
// uplink's default route may have come, a network may have pushed routes more specific than the
// tunnel's (0.0.0.0/1 and 128.0.0.0/1), or an IPv6 default route may have come after an
// IPv4-only start. The server is pinned again through the physical default route in use now, the
// tunnel is made the default again (IPv6 too: into the tunnel, or refused where the tunnel
// refuses it), and routes that lead outside are taken into it. The saved default routes stay
// what start found, for stop to put back. Without a physical default route now (the tunnel took
// the place of the only one) and nothing that leads outside, nothing changes (3): the routes
// pinned before are all there is. 0, 3, 7/8, 9, 15 or 18.
int repinRoutes(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (const int refused = refuseUnlessOwner(request, saved)) {
        return refused;
    }
    if (!saved || !saved->state.routesSaved()) {
        notice("no session with routes to re-pin; nothing changed");
        return protocol::kExitNoSession;
    }
    SavedState state = saved->state;
    const DefaultRoute ipv4 = detectDefaultRoute(AF_INET);
    const DefaultRoute ipv6 = detectDefaultRoute(AF_INET6);
    info("server host: " + request.host);
    if (ipv4.valid) {
        info("IPv4 default iface now: " + ipv4.iface + " gateway: " + ipv4.gateway);
        if (const int failure = pinHostRoutes(AF_INET, ipv4, state.server_ipv4)) {
            return failure;
        }
        if (!routeDefaultThroughTunnel(AF_INET)) {
            return protocol::kExitDefaultRouteRefused;
        }
        state.pinned_ipv4 = ipv4;
    }
    if (ipv6.valid) {
        info("IPv6 default iface now: " + ipv6.iface + " gateway: " + ipv6.gateway);
        if (const int failure = pinHostRoutes(AF_INET6, ipv6, state.server_ipv6)) {
            return failure;
        }
        if (!state.ipv6.valid && state.pinned_ipv6.iface.empty()) {
            notice("an IPv6 default route came after the start; IPv6 goes into the tunnel");
        }
        if (!routeDefaultThroughTunnel(AF_INET6) && !state.ipv6_prohibited) {
            notice("the tunnel refused IPv6; IPv6 is refused instead of leaving outside it");
            state.ipv6_prohibited = prohibitIpv6();
        }
        state.pinned_ipv6 = ipv6;
    }
    if (!followUplinks(state)) {
        return protocol::kExitSplitRoutesRefused;
    }
    const bool tookRoutes = takeOutsideRoutesIntoTunnel(state);
    if (!ipv4.valid && !ipv6.valid && !tookRoutes) {
        notice("no physical default route to re-pin through; nothing changed");
        return protocol::kExitNoDefaultRoute;
    }
    if (!saveState(state)) {
        notice("could not save route state");
        return protocol::kExitStateNotSaved;
    }
    info(ipv4.valid || ipv6.valid ? "server routes re-pinned"
                                  : "routes that lead outside re-routed");
    return 0;
}

// The direct mode's /etc/resolv.conf written again where somebody (NetworkManager at a renewal)
// replaced it; the other modes hold by themselves. 0, 15, 18 or 19.
int reassertSessionDns(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (const int refused = refuseUnlessOwner(request, saved)) {
        return refused;
    }
    if (!saved || saved->state.dns_mode.empty()) {
        notice("no session whose DNS could be set again; nothing changed");
        return protocol::kExitNoSession;
    }
    return reassertDns(saved->state);
}

// The split mark attached to a scope of the caller, for the session's owner (or root by force).
// 0, 15, 18, 22 or 23.
int attachToScope(const Request& request) {
    const std::optional<FoundState> saved = readState();
    if (const int refused = refuseUnlessOwner(request, saved)) {
        return refused;
    }
    if (!saved) {
        notice("no session to split; nothing changed");
        return protocol::kExitNoSession;
    }
    return attachSplitMark(request, saved->state);
}

// What holds DNS now: the session's mode, else the one a start would use. Reads only.
int printDnsMode() {
    const std::optional<FoundState> saved = readState();
    DnsChoice choice;
    if (saved && !saved->state.dns_mode.empty()) {
        choice.mode = saved->state.dns_mode;
    } else {
        choice = chooseDnsMode();
    }
    writeLine(stdout, protocol::kDnsModeKey + choice.mode);
    if (choice.blocked) {
        writeLine(stdout, protocol::kDnsBlockedImmutable);
    }
    return 0;
}

void printUsage(const std::string& program) {
    writeLine(stderr, "Usage:");
    writeLine(stderr, "  " + program +
                          " start <server_host_or_ip> [--allow-host <host>]... "
                          "[--no-local-network] [--no-block] [--split allow|disallow]");
    writeLine(stderr, "  " + program +
                          " block <server_host_or_ip> [--allow-host <host>]... "
                          "[--no-local-network]");
    writeLine(stderr, "  " + program + " stop [--keep-blocking | --force] <server_host_or_ip>");
    writeLine(stderr, "  " + program + " repin [--force] <server_host_or_ip>");
    writeLine(stderr, "  " + program + " repair");
    writeLine(stderr, "  " + program + " dns-reassert [--force] <server_host_or_ip>");
    writeLine(stderr, "  " + program + " dns-mode");
    writeLine(stderr,
              "  " + program + " split-attach [--force] <scope_cgroup_path> --mode allow|disallow");
}

// The verb, then its options in any order and the one server host (none for repair).
std::optional<Request> parseArguments(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Request request;
    request.verb = argv[1];
    const std::string& verb = request.verb;
    // Verbs without a host.
    const bool hostless = verb == protocol::kVerbRepair || verb == protocol::kVerbDnsMode;
    if (verb != protocol::kVerbStart && verb != protocol::kVerbBlock &&
        verb != protocol::kVerbStop && verb != protocol::kVerbRepin &&
        verb != protocol::kVerbDnsReassert && verb != protocol::kVerbSplitAttach && !hostless) {
        return std::nullopt;
    }
    const bool routing = verb == protocol::kVerbStart || verb == protocol::kVerbBlock;
    bool haveHost = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == protocol::kOptionAllowHost && routing && i + 1 < argc) {
            request.allowHosts.push_back(argv[++i]);
        } else if (arg == protocol::kOptionNoLocalNetwork && routing) {
            request.localNetwork = false;
        } else if (arg == protocol::kOptionNoBlock && verb == protocol::kVerbStart) {
            request.block = false;
        } else if (((arg == protocol::kOptionSplit && verb == protocol::kVerbStart) ||
                    (arg == protocol::kOptionMode && verb == protocol::kVerbSplitAttach)) &&
                   i + 1 < argc && isSplitMode(argv[i + 1])) {
            request.splitMode = argv[++i];
        } else if (arg == protocol::kOptionKeepBlocking && verb == protocol::kVerbStop &&
                   !request.force) {
            request.keepBlocking = true;
        } else if (arg == protocol::kOptionForce &&
                   (verb == protocol::kVerbStop || verb == protocol::kVerbRepin ||
                    verb == protocol::kVerbDnsReassert || verb == protocol::kVerbSplitAttach) &&
                   !request.keepBlocking) {
            request.force = true;
        } else if (startsWith(arg, "-") || haveHost || hostless) {
            return std::nullopt;
        } else {
            request.host = arg;
            haveHost = true;
        }
    }
    if (!haveHost && !hostless) {
        return std::nullopt;
    }
    if (verb == protocol::kVerbSplitAttach) {
        if (request.splitMode.empty()) {
            return std::nullopt;
        }
        request.cgroup = request.host;
        request.host.clear();
    }
    return request;
}

int runVerb(const Request& request) {
    if (geteuid() != 0) {
        notice("root permission required. Run via pkexec/sudo.");
        return protocol::kExitNotRoot;
    }
    if (request.verb == protocol::kVerbDnsMode) {
        startClock(kOtherLimitSeconds, kOtherReserve);
        try {
            return printDnsMode();
        } catch (const OutOfTime&) {
            return protocol::kExitOutOfTime;
        }
    }
    const bool start = request.verb == protocol::kVerbStart;
    const int limitSeconds = start ? kStartLimitSeconds : kOtherLimitSeconds;
    // A run that makes the caller the owner refuses a caller that is gone: it would leave a
    // session that nobody owns.
    const bool namesOwner = start || request.verb == protocol::kVerbBlock || request.keepBlocking;
    if (namesOwner && g_caller.pid == 0) {
        notice(
            "the caller is gone (the helper was left to init before it could name its owner); "
            "nothing changed");
        return protocol::kExitNotOwner;
    }
    // The caller waits for the whole run, so the wait for the lock is part of the run's limit;
    // it may take half of it.
    startClock(limitSeconds,
               start ? Clock::duration(kStartUndoReserve) : Clock::duration(kOtherReserve));
    const int lockWaitSeconds = limitSeconds / 2;
    if (prepareStateDirectory()) {
        if (!takeLock(Clock::now() + std::chrono::seconds(lockWaitSeconds))) {
            notice(std::string("another run of the helper holds ") + kLockPath +
                   "; gave up after " + std::to_string(lockWaitSeconds) + " s, nothing changed");
            return protocol::kExitNoLock;
        }
    } else if (request.verb == protocol::kVerbStart || request.verb == protocol::kVerbBlock) {
        notice("could not save route state");
        return protocol::kExitStateNotSaved;
    } else {
        notice(std::string("the state directory is not root's own; running without the lock"));
    }
    try {
        if (start) {
            return startRouting(request);
        }
        if (request.verb == protocol::kVerbBlock) {
            return blockTraffic(request);
        }
        if (request.verb == protocol::kVerbStop) {
            return stopRouting(request);
        }
        if (request.verb == protocol::kVerbRepin) {
            return repinRoutes(request);
        }
        if (request.verb == protocol::kVerbDnsReassert) {
            return reassertSessionDns(request);
        }
        if (request.verb == protocol::kVerbSplitAttach) {
            return attachToScope(request);
        }
        return repair();
    } catch (const OutOfTime&) {
        notice(request.verb + " ran out of its time limit of " + std::to_string(limitSeconds) +
               " s");
        return protocol::kExitOutOfTime;
    }
}

}  // namespace

}  // namespace route_helper

int main(int argc, char** argv) {
    using namespace route_helper;
    sanitizeProcess();
    // Who called, before elevation makes every id 0: the owner of what this run starts.
    g_callerUid = getuid();
    g_caller.uid = g_callerUid;
    // A caller that exits before this line leaves the helper to init (pid 1, or 0 for a parent
    // outside the helper's pid namespace), which is no caller: the owner stays unnamed (pid 0).
    const pid_t parent = getppid();
    if (const auto started = processStartTime(parent); parent > 1 && started) {
        g_caller.pid = parent;
        g_caller.start = *started;
    }
    notice(idsText());
    if (geteuid() == 0) {
        if (setgid(0) != 0) {
            notice(std::string("setgid(0) failed: ") + std::strerror(errno));
            return protocol::kExitSetgidFailed;
        }
        if (setuid(0) != 0) {
            notice(std::string("setuid(0) failed: ") + std::strerror(errno));
            return protocol::kExitSetuidFailed;
        }
        notice("after elevation " + idsText());
    }
    // With argc == 0 there is no program name; the usage text then names the installed program.
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "route_helper";
    const std::optional<Request> request = argc > 0 ? parseArguments(argc, argv) : std::nullopt;
    if (!request) {
        printUsage(program);
        return protocol::kExitUsage;
    }
    return runVerb(*request);
}
