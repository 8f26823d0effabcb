// The route helper's command line as the engine speaks it, and what its exit codes mean. Pure
// functions: the engine runs the result (V2RayEngineLinux::RunRouteHelper). The verbs, options
// and exit codes themselves are route_helper/protocol.h's, shared with the helper.
//
// The server host comes right after the verb: a helper that predates the options reads the verb
// and the host only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace route_helper_call {

enum class Verb { start, block, stop, repin, repair, dns_reassert, dns_mode };

struct Request {
    Verb verb = Verb::stop;
    // Every verb but repair and dns_mode.
    std::string server_host;
    // start and block: the service's API host the block lets through; empty for none.
    std::string allow_host;
    // start and block: false keeps the local network out of the block too.
    bool allow_local_network = true;
    // start: false installs no block at all.
    bool block_traffic = false;
    // stop: routes and DNS go back, the block stays.
    bool keep_blocking = false;
};

const char* VerbName(Verb verb);

// The arguments after the program's path.
std::vector<std::string> Arguments(const Request& request);

// Whether `host` may go on the helper's command line: the configuration and the service URL come
// from outside, and a "host" that begins with "-" would be read as one of the helper's options.
bool IsAcceptableHost(const std::string& host);

// The sentence the engine records for a helper that exited with `code` (not 0).
std::string ExitSentence(int code);

// Who is given the tunnel's name servers, as `dns-mode` and the route state name it
// (route_helper/protocol.h), and whether /etc/resolv.conf refuses every change.
struct DnsOutlook {
    std::string mode;
    bool blocked = false;
};

// The outlook in the helper's `dns-mode` output; nullopt when it names no mode (a helper that
// predates the verb says only how to use it).
std::optional<DnsOutlook> ReadDnsOutlook(const std::string& output);

// The mode in a route-state file's text (its `dns_mode=` line); empty when it has none.
std::string DnsModeInState(const std::string& state);

}  // namespace route_helper_call
