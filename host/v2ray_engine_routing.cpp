// Routing and tunnel validation: the server host in the configuration, the route helper, the
// wait for the TUN interface, and the curl check through the tunnel.
#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "host/child_process.h"
#include "host/link_events.h"
#include "host/runtime_files.h"
#include "host/v2ray_engine_linux.h"

namespace {

// The address-echo page's answer when it is one address and nothing else; empty otherwise, so a
// page that answers with HTML or an error text never reaches the window.
std::string EchoedAddress(const std::string& path) {
    constexpr std::size_t kLongestAnswer = 64;
    std::string answer = runtime_files::ReadTail(path, kLongestAnswer + 1);
    runtime_files::Truncate(path);
    const auto first = answer.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || answer.size() > kLongestAnswer) {
        return {};
    }
    answer = answer.substr(first, answer.find_last_not_of(" \t\r\n") - first + 1);
    unsigned char parsed[sizeof(in6_addr)];
    if (inet_pton(AF_INET, answer.c_str(), parsed) == 1 ||
        inet_pton(AF_INET6, answer.c_str(), parsed) == 1) {
        return answer;
    }
    return {};
}

}  // namespace

// Searches the text instead of parsing JSON, and takes the first "address" after the first
// "vnext". From {"vnext":[{"address":"vpn.example","port":443}]} it returns vpn.example. Each
// failed step logs its reason and returns an empty string, which Start refuses.
std::string V2RayEngineLinux::ExtractServerHost(const std::string& config) const {
    std::size_t vnext = config.find("\"vnext\"");
    if (vnext == std::string::npos) {
        Log("[LINUX V2RAY] ExtractServerHost: vnext not found");
        return {};
    }
    std::size_t address = config.find("\"address\"", vnext);
    if (address == std::string::npos) {
        Log("[LINUX V2RAY] ExtractServerHost: address after vnext not found");
        return {};
    }
    std::size_t colon = config.find(':', address);
    if (colon == std::string::npos) {
        Log("[LINUX V2RAY] ExtractServerHost: colon not found");
        return {};
    }
    // Starting after the colon skips the quotes around the key itself, so the next quote opens the
    // value.
    std::size_t first_quote = config.find('"', colon + 1);
    if (first_quote == std::string::npos) {
        Log("[LINUX V2RAY] ExtractServerHost: first quote not found");
        return {};
    }
    std::size_t second_quote = config.find('"', first_quote + 1);
    if (second_quote == std::string::npos) {
        Log("[LINUX V2RAY] ExtractServerHost: second quote not found");
        return {};
    }
    // Quotes at positions 20 and 32 give the 11 characters from 21 to 31. Two adjacent quotes give
    // an empty host, which Start treats like a missing one.
    std::string host = config.substr(first_quote + 1, second_quote - first_quote - 1);
    Log("[LINUX V2RAY] ExtractServerHost: selected outbound host=" + host);
    return host;
}

// Prefers the installed helper. The fallback path comes back untested, so Start and RunRouteHelper
// check it for execute permission themselves.
std::string V2RayEngineLinux::GetHelperPath() const {
    if (access(options_.paths.helper_install_path.c_str(), X_OK) == 0) {
        return options_.paths.helper_install_path;
    }
    return GetExecutableDir() + "/route_helper";
}

std::function<SetupStatus()> V2RayEngineLinux::SetupCheck() const {
    return [read = options_.read_setup_facts, xray = GetXrayPath(),
            helper = options_.paths.helper_install_path, nft = options_.paths.nft_path,
            fixes = SetupFixes()] {
        SetupStatus status = EvaluateSetup(read(xray, helper, nft));
        status.fix_commands = fixes(status);
        return status;
    };
}

std::function<std::vector<std::string>(const SetupStatus&)> V2RayEngineLinux::SetupFixes() const {
    return [xray_install = options_.paths.xray_install_path](const SetupStatus& status) {
        return SetupFixCommands(status, kBuildSetupKind, xray_install);
    };
}

bool V2RayEngineLinux::RunRouteHelper(const route_helper_call::Request& request) {
    return RunRouteHelper(request, options_.paths.helper_log_path);
}

bool V2RayEngineLinux::RunRouteHelper(const route_helper_call::Request& request,
                                      const std::string& output_path) {
    const pid_t child = SpawnRouteHelper(request, output_path);
    return child > 0 && FinishRouteHelper(child, request.verb);
}

pid_t V2RayEngineLinux::SpawnRouteHelper(const route_helper_call::Request& request,
                                         const std::string& output_path) {
    using route_helper_call::Verb;
    const std::string helper = GetHelperPath();
    if (access(helper.c_str(), X_OK) != 0) {
        SetError(kHelperNotInstalledError);
        return -1;
    }
    if (request.verb != Verb::repair && request.server_host.empty()) {
        SetError("server host is empty for route helper");
        return -1;
    }
    std::vector<std::string> argv = route_helper_call::Arguments(request);
    std::string shown;
    for (const std::string& argument : argv) {
        shown += " " + argument;
    }
    Log("[LINUX V2RAY] route helper:" + shown + " helper=" + helper);
    argv.insert(argv.begin(), helper);
    // A re-pin and a re-assert come whenever the network or another program changes something
    // under a live session, also between a failed tunnel check and the app's reading of xray's
    // log ("invalid user"): they leave the log to the runs that begin or end a session.
    if (request.verb != Verb::dns_reassert && request.verb != Verb::repin) {
        runtime_files::Truncate(options_.paths.xray_error_log_path);
    }
    if (!output_path.empty()) {
        runtime_files::CapSize(output_path);
    }

    const pid_t child = child_process::Spawn(argv, helper_environment_, output_path);
    if (child < 0) {
        SetError("fork() failed for route helper");
    }
    return child;
}

bool V2RayEngineLinux::FinishRouteHelper(pid_t child, route_helper_call::Verb verb) {
    // The helper ends itself within its own limit; the grace covers a slow exit, so a late
    // success is still a success. The worker is never held longer than this.
    const int limit_s = verb == route_helper_call::Verb::start ? options_.waits.helper_start_limit_s
                                                               : options_.waits.helper_limit_s;
    const int patience_ms =
        std::max(0, limit_s) * 1000 + std::max(0, options_.waits.helper_grace_ms);
    int status = 0;
    const bool ended = child_process::WaitForExit(child, patience_ms, status) == child;
    if (!ended) {
        strays_.push_back(child);
        SetError("route helper was still running after " + std::to_string(patience_ms / 1000) +
                 " s");
        return false;
    }
    if (!WIFEXITED(status)) {
        SetError("route helper terminated abnormally");
        return false;
    }
    if (const int code = WEXITSTATUS(status); code != 0) {
        SetError(route_helper_call::ExitSentence(code));
        return false;
    }
    Log("[LINUX V2RAY] route helper finished successfully");
    return true;
}

std::string V2RayEngineLinux::FindProgram(const std::string& name) const {
    return environment_.FindProgram(name);
}

V2RayEngineLinux::TunWait V2RayEngineLinux::WaitForTun(const std::string& interface_name,
                                                       int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    // Opened before the first look: a link that appears between the look and the wait still
    // wakes it.
    link_events::Socket links(RTMGRP_LINK);
    if (if_nametoindex(interface_name.c_str()) != 0) {
        return TunWait::ready;
    }
    const int xray_exit = xray_ ? xray_->exit_fd() : -1;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return TunWait::timed_out;
        }
        pollfd watched[2] = {{links.fd(), POLLIN, 0}, {xray_exit, POLLIN, 0}};
        // Without a link socket (it cannot be had) the name is looked up again every 250 ms.
        const int wait = links.fd() >= 0 ? static_cast<int>(left)
                                         : static_cast<int>(std::min<long long>(left, 250));
        if (poll(watched, 2, wait) < 0 && errno != EINTR) {
            return TunWait::timed_out;
        }
        if (watched[1].revents != 0) {
            return TunWait::xray_exited;
        }
        const bool look = links.fd() < 0 || (watched[0].revents != 0 && links.DrainKernelNotices());
        if (look && if_nametoindex(interface_name.c_str()) != 0) {
            return TunWait::ready;
        }
    }
}

bool V2RayEngineLinux::CheckTunnel() {
    CollectStrays();
    Log("[LINUX V2RAY] CheckTunnel() called");
    tunnel_address_.clear();
    if (!IsRunning()) {
        SetError("Linux Xray process is not running");
        return false;
    }
    if (access(options_.paths.tun_sysfs_path.c_str(), F_OK) != 0) {
        SetError("Linux VPN interface vorn_vpn0 does not exist");
        return false;
    }

    // The echo page's name is looked up by the system's resolver: --interface binds curl's
    // connection to the tunnel, not its lookup (--dns-interface needs a c-ares build of curl,
    // which Debian's is not). The check runs only on the worker, after a start has returned, so
    // the helper has handed the system's DNS to the tunnel by then (in the direct mode the
    // watch's first look at /etc/resolv.conf is queued ahead of the app's check).
    // Searched on the children's PATH, never the process's (see ChildEnvironment). Not found
    // behaves as a failed exec.
    // The page's answer (the public address the tunnel leaves from) goes to a file of ours, by
    // the runtime files' rules; curl's own complaints there make it no address.
    const std::string curl = FindProgram("curl");
    const std::string& answer_path = options_.paths.tunnel_address_path;
    runtime_files::Truncate(answer_path);
    const pid_t child =
        child_process::Spawn({curl.empty() ? std::string("/nonexistent/curl") : curl, "-4",
                              "--interface", "vorn_vpn0", "--silent", "--show-error", "--fail",
                              "--connect-timeout", "5", "--max-time", "10", options_.ip_echo_url},
                             environment_, answer_path);
    if (child < 0) {
        SetError("fork() failed for Linux tunnel validation");
        return false;
    }

    int status = 0;
    const pid_t result =
        child_process::WaitForExit(child, options_.waits.tunnel_check_wait_ms, status);
    if (result < 0) {
        SetError("waitpid() failed during Linux tunnel validation");
        return false;
    }
    const bool ended = result == child;
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        SetError("Linux tunnel validation timed out");
        Log("[LINUX V2RAY] tunnel validation timed out");
        return false;
    }

    const std::string echoed = EchoedAddress(answer_path);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        tunnel_address_ = echoed;
        last_error_.clear();
        last_response_ = "Linux tunnel validation succeeded";
        Log("[LINUX V2RAY] tunnel validation succeeded");
        return true;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string tail = ReadRuntimeError();
    SetError(tail.empty() ? "Linux tunnel validation failed; curl exit code=" + std::to_string(code)
                          : "Linux tunnel validation failed: " + tail);
    Log("[LINUX V2RAY] tunnel validation failed exit=" + std::to_string(code));
    return false;
}
