/*
 * Translates between the engine's structures and the helper's text interface, without running
 * anything itself. On the way out, Arguments turns a Request into a verb, a host and options, with
 * VerbName supplying the first word. On the way back, ExitSentence words an exit code, while
 * ReadDnsOutlook and DnsModeInState pick values out of "name=value" lines through the shared
 * LineValue. No state is kept between calls, and the host has to be checked with IsAcceptableHost
 * by the caller, since Arguments does not do it.
 */
#include "host/route_helper_call.h"

#include <string_view>
#include <utility>

#include "route_helper/protocol.h"

namespace route_helper_call {

namespace protocol = route_helper::protocol;

const char* VerbName(Verb verb) {
    // There is no default case, so a compiler that checks enum switches can point out a verb added
    // without a name. The empty string after the switch is reached only by a value outside the
    // enum.
    switch (verb) {
        case Verb::start:
            return protocol::kVerbStart;
        case Verb::block:
            return protocol::kVerbBlock;
        case Verb::stop:
            return protocol::kVerbStop;
        case Verb::repin:
            return protocol::kVerbRepin;
        case Verb::repair:
            return protocol::kVerbRepair;
        case Verb::dns_reassert:
            return protocol::kVerbDnsReassert;
        case Verb::dns_mode:
            return protocol::kVerbDnsMode;
    }
    return "";
}

std::vector<std::string> Arguments(const Request& request) {
    std::vector<std::string> arguments{VerbName(request.verb)};
    // These two verbs stand alone on the command line, so a server_host set in the request is
    // ignored for them.
    if (request.verb == Verb::repair || request.verb == Verb::dns_mode) {
        return arguments;
    }
    arguments.push_back(request.server_host);
    switch (request.verb) {
        case Verb::start:
            // Without a block there is nothing to make exceptions to, so allow_host and
            // allow_local_network are dropped. With one, start shares block's options: allow_host
            // "api" and allow_local_network false give the verb, the host, kOptionAllowHost, "api"
            // and kOptionNoLocalNetwork, in that order.
            if (!request.block_traffic) {
                arguments.emplace_back(protocol::kOptionNoBlock);
                break;
            }
            [[fallthrough]];
        case Verb::block:
            if (!request.allow_host.empty()) {
                arguments.emplace_back(protocol::kOptionAllowHost);
                arguments.push_back(request.allow_host);
            }
            if (!request.allow_local_network) {
                arguments.emplace_back(protocol::kOptionNoLocalNetwork);
            }
            break;
        case Verb::stop:
            if (request.keep_blocking) {
                arguments.emplace_back(protocol::kOptionKeepBlocking);
            }
            break;
        case Verb::repin:
        case Verb::repair:
        case Verb::dns_reassert:
        case Verb::dns_mode:
            break;
    }
    return arguments;
}

bool IsAcceptableHost(const std::string& host) {
    // The empty check comes first because front() on an empty string is undefined. Only the first
    // character matters here; whether the name resolves is not tested.
    return !host.empty() && host.front() != '-';
}

std::string ExitSentence(int code) {
    // These two codes return at once, without the "route helper failed" prefix, because the helper
    // itself never ran.
    switch (code) {
        // The exec's own failures, from the program that ran the helper.
        case 126:
            return "permission denied while executing Q-VPN system helper";
        case 127:
            return "Q-VPN system helper could not be executed. Run the one-time Linux "
                   "setup/installer.";
        default:
            break;
    }
    const char* meaning = nullptr;
    switch (code) {
        case protocol::kExitUsage:
            meaning = "it did not accept its command line";
            break;
        case protocol::kExitNoDefaultRoute:
            meaning = "this computer has no default route (no network connection)";
            break;
        case protocol::kExitServerUnresolved:
            meaning = "the VPN server's address could not be resolved";
            break;
        case protocol::kExitStateNotSaved:
            meaning = "it could not write its route state";
            break;
        case protocol::kExitNoTunInterface:
            meaning = "the VPN interface vorn_vpn0 did not appear";
            break;
        case protocol::kExitIpv4ServerRouteRefused:
        case protocol::kExitIpv6ServerRouteRefused:
            meaning = "the system refused the route to the VPN server";
            break;
        case protocol::kExitDefaultRouteRefused:
            meaning = "the system refused to point the default route at the VPN";
            break;
        case protocol::kExitNotRoot:
            meaning = "it is not running as root; run the one-time Linux setup/installer";
            break;
        case protocol::kExitIpv4RouteNotRestored:
        case protocol::kExitIpv6RouteNotRestored:
            meaning = "the original default route could not be restored";
            break;
        case protocol::kExitNoLock:
            meaning = "another session on this computer holds the network routes";
            break;
        case protocol::kExitNotOwner:
            meaning = "this window does not own the running session";
            break;
        case protocol::kExitNoNftables:
            meaning = "nftables is not installed (sudo apt install nftables)";
            break;
        case protocol::kExitOutOfTime:
            meaning = "the route helper ran out of time";
            break;
        case protocol::kExitNoSession:
            meaning = "no VPN session is running on this computer";
            break;
        case protocol::kExitResolvConfLocked:
            meaning = "/etc/resolv.conf cannot be changed (it is immutable or append-only)";
            break;
        case protocol::kExitSetgidFailed:
        case protocol::kExitSetuidFailed:
            meaning = "it could not take root rights";
            break;
        default:
            break;
    }
    std::string sentence = "route helper failed with exit code " + std::to_string(code);
    // A code that no case names leaves meaning null, and the sentence then ends after the number.
    if (meaning != nullptr) {
        sentence += std::string(": ") + meaning;
    }
    return sentence;
}

namespace {

// The value of the first line of `text` that begins with `key` ("name="), with its line end cut
// off; nullopt when no line does.
std::optional<std::string> LineValue(const std::string& text, std::string_view key) {
    // Walks the text line by line. For key "b=" and the text "a=1\nb=2 \r\n", the first line ends
    // at 3, the search goes on at 4, and "2 \r" loses its carriage return and then its space,
    // giving "2".
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + at, end - at);
        // substr clamps the length, so a line shorter than the key just compares unequal. Matching
        // from the line's start keeps a key in mid-line from counting.
        if (line.substr(0, key.size()) == key) {
            std::string_view value = line.substr(key.size());
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
                value.remove_suffix(1);
            }
            return std::string(value);
        }
        // For a last line without a line feed this goes one past the size, which ends the loop.
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DnsOutlook> ReadDnsOutlook(const std::string& output) {
    std::optional<std::string> mode = LineValue(output, protocol::kDnsModeKey);
    // A mode line with nothing after the key is treated like a missing one, so a returned outlook
    // has a non-empty mode.
    if (!mode || mode->empty()) {
        return std::nullopt;
    }
    const std::string_view blocked(protocol::kDnsBlockedImmutable);
    // The constant holds a key and its expected value in one string, and is split after the "=". A
    // constant "k=v" would give equals 2, the key "k=" for the look-up and "v" to compare with. A
    // missing line, or another value, leaves blocked false.
    const std::size_t equals = blocked.find('=') + 1;
    const std::optional<std::string> flag = LineValue(output, blocked.substr(0, equals));
    return DnsOutlook{std::move(*mode), flag && *flag == blocked.substr(equals)};
}

std::string DnsModeInState(const std::string& state) {
    // A missing line and an empty value look the same to the caller.
    return LineValue(state, protocol::kDnsModeKey).value_or("");
}

}  // namespace route_helper_call
