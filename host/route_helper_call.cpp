#include "host/route_helper_call.h"

namespace route_helper_call {

const char* VerbName(Verb verb) {
    switch (verb) {
        case Verb::start:
            return "start";
        case Verb::block:
            return "block";
        case Verb::stop:
            return "stop";
        case Verb::repin:
            return "repin";
        case Verb::repair:
            return "repair";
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
                arguments.emplace_back("--no-block");
                break;
            }
            [[fallthrough]];
        case Verb::block:
            if (!request.allow_host.empty()) {
                arguments.emplace_back("--allow-host");
                arguments.push_back(request.allow_host);
            }
            if (!request.allow_local_network) {
                arguments.emplace_back("--no-local-network");
            }
            break;
        case Verb::stop:
            if (request.keep_blocking) {
                arguments.emplace_back("--keep-blocking");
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
        case 1:
            meaning = "it did not accept its command line";
            break;
        case 3:
            meaning = "this computer has no default route (no network connection)";
            break;
        case 4:
            meaning = "the VPN server's address could not be resolved";
            break;
        case 5:
            meaning = "it could not write its route state";
            break;
        case 6:
            meaning = "the VPN interface vorn_vpn0 did not appear";
            break;
        case 7:
        case 8:
            meaning = "the system refused the route to the VPN server";
            break;
        case 9:
            meaning = "the system refused to point the default route at the VPN";
            break;
        case 10:
            meaning = "it is not running as root; run the one-time Linux setup/installer";
            break;
        case 12:
        case 13:
            meaning = "the original default route could not be restored";
            break;
        case 14:
            meaning = "another session on this computer holds the network routes";
            break;
        case 15:
            meaning = "this window does not own the running session";
            break;
        case 16:
            meaning = "nftables is not installed (sudo apt install nftables)";
            break;
        case 17:
            meaning = "the route helper ran out of time";
            break;
        case 18:
            meaning = "there is no session whose routes could be pinned again";
            break;
        case 20:
        case 21:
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
