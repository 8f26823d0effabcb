// Name lookups for the server and the allowed hosts. getaddrinfo has no deadline of its own, so
// each lookup runs in a child of its own that is ended at its limit; and what an answer may
// choose is limited, since every address it names is let past the tunnel.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "route_helper/helper.h"

namespace route_helper {

namespace {

// Well inside every run's limit, so a start can still undo what it did; and longer than the
// resolver's usual 5 s wait for one name server, so a second one can still answer.
constexpr auto kLookupLimit = std::chrono::seconds(6);

// Enough for a server with an address per uplink family and one spare.
constexpr size_t kAddressesPerFamily = 2;

// In the child: one line per address ("4 ADDRESS" or "6 ADDRESS") in the resolver's order, or
// the resolver's error text and exit 1.
int printAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (const int error = getaddrinfo(host.c_str(), nullptr, &hints, &results)) {
        writeLine(stdout, gai_strerror(error));
        return 1;
    }
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        char printed[INET6_ADDRSTRLEN];
        const void* address = nullptr;
        if (entry->ai_family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        } else if (entry->ai_family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        }
        if (address != nullptr &&
            inet_ntop(entry->ai_family, address, printed, sizeof printed) != nullptr) {
            writeLine(stdout, (entry->ai_family == AF_INET ? "4 " : "6 ") + std::string(printed));
        }
    }
    freeaddrinfo(results);
    return 0;
}

// Why an answer may not name this address, or nullptr: an address that is no server's (it means
// this machine, its own link, a group or nothing) would be pinned outside the tunnel.
const char* refusalReason(int family, const std::string& text) {
    if (family == AF_INET) {
        in_addr address{};
        inet_pton(AF_INET, text.c_str(), &address);
        const uint32_t value = ntohl(address.s_addr);
        if (value >> 24 == 0) {
            return "unspecified";
        }
        if (value >> 24 == 127) {
            return "loopback";
        }
        if (value >> 16 == 0xa9fe) {
            return "link-local";
        }
        if (value >> 28 == 0xe || value == 0xffffffff) {
            return "multicast or broadcast";
        }
        return nullptr;
    }
    in6_addr address{};
    inet_pton(AF_INET6, text.c_str(), &address);
    if (IN6_IS_ADDR_UNSPECIFIED(&address)) {
        return "unspecified";
    }
    if (IN6_IS_ADDR_LOOPBACK(&address)) {
        return "loopback";
    }
    if (IN6_IS_ADDR_LINKLOCAL(&address)) {
        return "link-local";
    }
    if (IN6_IS_ADDR_MULTICAST(&address)) {
        return "multicast";
    }
    // Sockets send to it as IPv4, past both the IPv6 host route and the block's IPv6 rule.
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        return "an IPv4 address in IPv6 form";
    }
    return nullptr;
}

// Takes an answer's address into its family's list, or says why not.
void admit(int family, const std::string& address, const std::string& host,
           std::vector<std::string>& into) {
    if (std::find(into.begin(), into.end(), address) != into.end()) {
        return;
    }
    const char* reason = refusalReason(family, address);
    if (reason == nullptr && into.size() >= kAddressesPerFamily) {
        reason = "more than two of its family";
    }
    if (reason != nullptr) {
        notice("refused the address " + address + " in the answer for " + host + ": " + reason);
        return;
    }
    into.push_back(address);
}

}  // namespace

// An IP literal is used as given; a name is looked up within its limit, and its answer yields at
// most two admissible addresses per family, in the resolver's order.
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

    const Outcome outcome = runInChild(
        "getaddrinfo " + host, [&host] { return printAddresses(host); }, kLookupLimit);
    if (outcome.timedOut) {
        notice("getaddrinfo failed for host: " + host + " error: no answer within " +
               std::to_string(std::chrono::seconds(kLookupLimit).count()) + " s");
        return false;
    }
    if (outcome.status != 0) {
        notice("getaddrinfo failed for host: " + host + " error: " + outcome.output);
        return false;
    }
    std::vector<std::string> answerIpv4;
    std::vector<std::string> answerIpv6;
    for (const std::string& line : lines(outcome.output)) {
        const int family = startsWith(line, "4 ") ? AF_INET : AF_INET6;
        if (const auto address =
                canonicalAddress(family, line.substr(std::min<size_t>(2, line.size())))) {
            admit(family, *address, host, family == AF_INET ? answerIpv4 : answerIpv6);
        }
    }
    ipv4.insert(ipv4.end(), answerIpv4.begin(), answerIpv4.end());
    ipv6.insert(ipv6.end(), answerIpv6.begin(), answerIpv6.end());
    return !answerIpv4.empty() || !answerIpv6.empty();
}

}  // namespace route_helper
