// The system resolver pointed at the tunnel's servers, and the upstream resolvers a start lets
// through while names are resolved.

#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "route_helper/helper.h"

namespace route_helper {

namespace {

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

}  // namespace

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

// Read once per run: a start installs the table twice while names are resolved.
const Resolvers& upstreamResolvers() {
    static const Resolvers resolvers = readUpstreamResolvers();
    return resolvers;
}

}  // namespace route_helper
