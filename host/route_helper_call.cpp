#include "host/route_helper_call.h"

#include "route_helper/protocol.h"

namespace route_helper_call {

namespace protocol = route_helper::protocol;

const char* VerbName(Verb verb) {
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
    }
    return "";
}

std::vector<std::string> Arguments(const Request& request) {
    std::vector<std::string> arguments{VerbName(request.verb)};
    if (request.verb == Verb::repair) {
        return arguments;
    }
    arguments.push_back(request.server_host);
    switch (request.verb) {
        case Verb::start:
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
            break;
    }
    return arguments;
}

bool IsAcceptableHost(const std::string& host) {
    return !host.empty() && host.front() != '-';
}

std::string ExitSentence(int code) {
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
            meaning = "there is no session whose routes could be pinned again";
            break;
        case protocol::kExitSetgidFailed:
        case protocol::kExitSetuidFailed:
            meaning = "it could not take root rights";
            break;
        default:
            break;
    }
    std::string sentence = "route helper failed with exit code " + std::to_string(code);
    if (meaning != nullptr) {
        sentence += std::string(": ") + meaning;
    }
    return sentence;
}

}  // namespace route_helper_call
