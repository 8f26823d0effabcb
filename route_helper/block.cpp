// The block (security rule 9 in docs/architecture.md): one nftables table that lets out only the
// tunnel, the server and what the link itself needs.

#include <sys/socket.h>

#include <algorithm>

#include "route_helper/helper.h"

namespace route_helper {

namespace {

// nftables is found at its one packaged path, never through a search.
constexpr const char* kNftPath = "/usr/sbin/nft";

constexpr const char* kTableName = "inet vorn_vpn";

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
    // Port 53 leaves only to the tunnel's own servers through the tunnel (loopback stubs such
    // as resolved's and dnsmasq's are let out above); every other resolver, link-local ones
    // included, is refused.
    rule("oifname " + tun + " ip daddr " + addressSet(tunnelDnsServers(AF_INET)) +
         " meta l4proto { tcp, udp } th dport 53 accept");
    rule("oifname " + tun + " ip6 daddr " + addressSet(tunnelDnsServers(AF_INET6)) +
         " meta l4proto { tcp, udp } th dport 53 accept");
    rule("meta l4proto { tcp, udp } th dport 53 reject with icmpx type admin-prohibited");
    rule("oifname " + tun + " accept");
    rule("udp sport 68 udp dport 67 accept");
    rule("udp sport 546 udp dport 547 accept");
    rule(std::string("icmpv6 type ") + kNeighbourMessages + " accept");
    if (rules.localNetwork) {
        rule("ip daddr " + addressSet(localNetworks(AF_INET)) + " accept");
        rule("ip6 daddr " + addressSet(localNetworks(AF_INET6)) + " accept");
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
        rule("ip saddr " + addressSet(localNetworks(AF_INET)) + " accept");
        rule("ip6 saddr " + addressSet(localNetworks(AF_INET6)) + " accept");
    }
    out += "  }\n  chain forward {\n";
    rule("type filter hook forward priority filter; policy drop;");
    rule("oifname " + tun + " accept");
    if (rules.localNetwork) {
        rule("ip daddr " + addressSet(localNetworks(AF_INET)) + " accept");
        rule("ip6 daddr " + addressSet(localNetworks(AF_INET6)) + " accept");
    }
    out += "  }\n}\n";
    return out;
}

// nft with its fixed path and an empty environment: nothing of the caller's reaches it.
Command nft(std::vector<std::string> args, std::string input = "") {
    return {kNftPath, std::move(args), std::move(input), true};
}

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

}  // namespace

const std::vector<std::string>& localNetworks(int family) {
    static const std::vector<std::string> ipv4{"10.0.0.0/8",     "172.16.0.0/12",
                                               "192.168.0.0/16", "169.254.0.0/16",
                                               "224.0.0.0/4",    "255.255.255.255"};
    static const std::vector<std::string> ipv6{"fe80::/10", "fc00::/7", "ff00::/8"};
    return family == AF_INET ? ipv4 : ipv6;
}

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

}  // namespace route_helper
