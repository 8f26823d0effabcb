// Routing and tunnel validation: the server host in the configuration, the route helper, the
// wait for the TUN interface, and the curl check through the tunnel.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "host/child_process.h"
#include "host/runtime_files.h"
#include "host/v2ray_engine_linux.h"

namespace {

constexpr int kChildPollMs = 100;

using child_process::SleepMs;

}  // namespace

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
    std::string host = config.substr(first_quote + 1, second_quote - first_quote - 1);
    Log("[LINUX V2RAY] ExtractServerHost: selected outbound host=" + host);
    return host;
}

std::string V2RayEngineLinux::GetHelperPath() const {
    if (access(options_.paths.helper_install_path.c_str(), X_OK) == 0) {
        return options_.paths.helper_install_path;
    }
    return GetExecutableDir() + "/route_helper";
}

SetupStatus V2RayEngineLinux::CheckSetup() const {
    SetupStatus status = EvaluateSetup(GatherSetupFacts(
        GetXrayPath(), options_.paths.helper_install_path, options_.paths.nft_path));
    status.fix_commands =
        SetupFixCommands(status, kBuildSetupKind, options_.paths.xray_install_path);
    return status;
}

bool V2RayEngineLinux::RunRouteHelper(const route_helper_call::Request& request) {
    return RunRouteHelper(request, options_.paths.helper_log_path);
}

bool V2RayEngineLinux::RunRouteHelper(const route_helper_call::Request& request,
                                      const std::string& output_path) {
    using route_helper_call::Verb;
    const std::string helper = GetHelperPath();
    if (access(helper.c_str(), X_OK) != 0) {
        SetError(kHelperNotInstalledError);
        return false;
    }
    if (request.verb != Verb::repair && request.server_host.empty()) {
        SetError("server host is empty for route helper");
        return false;
    }
    std::vector<std::string> argv = route_helper_call::Arguments(request);
    std::string shown;
    for (const std::string& argument : argv) {
        shown += " " + argument;
    }
    Log("[LINUX V2RAY] route helper:" + shown + " helper=" + helper);
    argv.insert(argv.begin(), helper);
    runtime_files::Truncate(options_.paths.xray_error_log_path);
    if (!output_path.empty()) {
        runtime_files::CapSize(output_path);
    }

    const pid_t child = child_process::Spawn(argv, helper_environment_, output_path);
    if (child < 0) {
        SetError("fork() failed for route helper");
        return false;
    }

    // The helper ends itself within its own limit; the grace covers a slow exit, so a late
    // success is still a success. Polling, not a blocking wait: the worker must never be held
    // longer than this.
    const int limit_s = request.verb == Verb::start ? options_.waits.helper_start_limit_s
                                                    : options_.waits.helper_limit_s;
    const int patience_ms =
        std::max(0, limit_s) * 1000 + std::max(0, options_.waits.helper_grace_ms);
    int status = 0;
    bool ended = false;
    for (int waited = 0;; waited += kChildPollMs) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (ended || waited >= patience_ms) {
            break;
        }
        SleepMs(kChildPollMs);
    }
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

bool V2RayEngineLinux::WaitForTun(const std::string& interface_name, int attempts, int delay_ms) {
    if (attempts < 1) {
        return false;
    }
    const std::string ip = FindProgram("ip");
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!ip.empty()) {
            const pid_t child =
                child_process::Spawn({ip, "link", "show", interface_name}, environment_, "");
            int status = 0;
            if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0) {
                return true;
            }
        }
        SleepMs(delay_ms);
    }
    return false;
}

bool V2RayEngineLinux::CheckTunnel() {
    CollectStrays();
    Log("[LINUX V2RAY] CheckTunnel() called");
    if (!IsRunning()) {
        SetError("Linux Xray process is not running");
        return false;
    }
    if (access(options_.paths.tun_sysfs_path.c_str(), F_OK) != 0) {
        SetError("Linux VPN interface vorn_vpn0 does not exist");
        return false;
    }

    // Searched on the children's PATH, never the process's (see ChildEnvironment). Not found
    // behaves as a failed exec.
    const std::string curl = FindProgram("curl");
    const pid_t child = child_process::Spawn(
        {curl.empty() ? std::string("/nonexistent/curl") : curl, "-4", "--interface", "vorn_vpn0",
         "--silent", "--show-error", "--fail", "--connect-timeout", "5", "--max-time", "10",
         options_.ip_echo_url, "--output", "/dev/null"},
        environment_, "");
    if (child < 0) {
        SetError("fork() failed for Linux tunnel validation");
        return false;
    }

    int status = 0;
    bool ended = false;
    for (int poll = 0; poll < options_.waits.tunnel_check_polls && !ended; ++poll) {
        pid_t result = waitpid(child, &status, WNOHANG);
        if (result < 0) {
            SetError("waitpid() failed during Linux tunnel validation");
            return false;
        }
        ended = result == child;
        if (!ended) {
            SleepMs(kChildPollMs);
        }
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        SetError("Linux tunnel validation timed out");
        Log("[LINUX V2RAY] tunnel validation timed out");
        return false;
    }

    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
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
