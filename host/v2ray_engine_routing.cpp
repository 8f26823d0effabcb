// Routing and tunnel validation: the server host in the configuration, the route helper, the
// wait for the TUN interface, and the curl check through the tunnel.
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "host/child_process.h"
#include "host/runtime_files.h"
#include "host/v2ray_engine_linux.h"

namespace {

// A tenth of a second; RunRouteHelper's ten polls per second of limit rely on this value.
constexpr int kChildPollMs = 100;

using child_process::RedirectOutput;
using child_process::SleepMs;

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

// GetXrayPath may choose the copy beside the program, so xray can count as ready without being
// installed; the commands still name the install path.
SetupStatus V2RayEngineLinux::CheckSetup() const {
    SetupStatus status =
        EvaluateSetup(GatherSetupFacts(GetXrayPath(), options_.paths.helper_install_path));
    status.fix_commands =
        SetupFixCommands(status, kBuildSetupKind, options_.paths.xray_install_path);
    return status;
}

// Runs the helper as a child and blocks until it ends or the limit passes. Each false return has
// set the error, so callers need not add one.
bool V2RayEngineLinux::RunRouteHelper(const std::string& action, const std::string& server_host,
                                      int timeout_seconds) {
    const std::string helper = GetHelperPath();
    if (access(helper.c_str(), X_OK) != 0) {
        SetError(kHelperNotInstalledError);
        return false;
    }
    if (server_host.empty()) {
        SetError("server host is empty for route helper");
        return false;
    }
    Log("[LINUX V2RAY] route helper action=" + action + " server=" + server_host +
        " helper=" + helper);
    // From here the xray log holds only what is written after this point, so earlier xray output
    // must be read before the helper is called. A running xray writes in append mode, and its next
    // line lands at the new end of the file.
    runtime_files::Truncate(options_.paths.xray_error_log_path);

    const std::string& log_path = options_.paths.helper_log_path;
    std::array<const char*, 4> argv{helper.c_str(), action.c_str(), server_host.c_str(), nullptr};
    pid_t child = fork();
    if (child < 0) {
        SetError("fork() failed for route helper");
        return false;
    }
    if (child == 0) {
        RedirectOutput(runtime_files::OpenForAppend(log_path.c_str()));
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }

    int status = 0;
    bool ended = false;
    // A limit of 3 gives 30 polls, about 3 s. A limit below 1 skips the polling, and the child is
    // killed and reported as timed out straight away.
    if (timeout_seconds >= 1) {
        for (int poll = 0; poll < timeout_seconds * 10 && !ended; ++poll) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended) {
                SleepMs(kChildPollMs);
            }
        }
    }
    if (!ended) {
        kill(child, SIGKILL);
        // Waits without WNOHANG so that the killed child is collected and does not remain a
        // zombie.
        waitpid(child, &status, 0);
        SetError("route helper timed out");
        return false;
    }

    // A child ended by a signal has no exit code, so this must come before WEXITSTATUS.
    if (!WIFEXITED(status)) {
        SetError("route helper terminated abnormally");
        return false;
    }
    switch (int code = WEXITSTATUS(status)) {
        case 0:
            Log("[LINUX V2RAY] route helper finished successfully");
            return true;
        // The code our own child uses when execv fails; a helper that itself exits with 127 reads
        // the same.
        case 127:
            SetError(
                "Q-VPN system helper could not be executed. Run the one-time Linux "
                "setup/installer.");
            return false;
        // The forked child never produces 126 itself, so this code comes from the helper program.
        case 126:
            SetError("permission denied while executing Q-VPN system helper");
            return false;
        default:
            SetError("route helper failed with exit code " + std::to_string(code));
            return false;
    }
}

// Succeeds as soon as "ip link show" exits with 0. The pause follows each failed attempt,
// including the last: 20 attempts with 250 ms take 5 s plus the run time of the commands. Zero
// attempts return false without looking.
bool V2RayEngineLinux::WaitForTun(const std::string& interface_name, int attempts, int delay_ms) {
    g_autofree gchar* quoted = g_shell_quote(interface_name.c_str());
    const std::string command = std::string("ip link show ") + quoted + " >/dev/null 2>&1";
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (std::system(command.c_str()) == 0) {
            return true;
        }
        SleepMs(delay_ms);
    }
    return false;
}

// Proves the tunnel by fetching a page through it, after two cheap tests that give a clearer
// message when the process or the interface is gone. A failed check records an error but leaves
// xray and the routes as they are.
bool V2RayEngineLinux::CheckTunnel() {
    Log("[LINUX V2RAY] CheckTunnel() called");
    if (!ProcessExists(pid_)) {
        SetError("Linux Xray process is not running");
        return false;
    }
    if (access(options_.paths.tun_sysfs_path.c_str(), F_OK) != 0) {
        SetError("Linux VPN interface vorn_vpn0 does not exist");
        return false;
    }

    // Looked up before the fork: the PATH search allocates, which a forked child of a threaded
    // process must not do. Not found behaves as a failed exec.
    g_autofree gchar* curl = g_find_program_in_path("curl");
    // --interface ties the request to the tunnel, so an answer over the ordinary connection cannot
    // pass for success, and --fail turns HTTP error statuses into a nonzero exit. curl gives
    // itself 5 s to connect and 10 s in total. The first entry is just the program's name; execv
    // gets the path found above.
    std::array<const char*, 15> argv{
        "curl",     "-4",           "--interface", "vorn_vpn0",
        "--silent", "--show-error", "--fail",      "--connect-timeout",
        "5",        "--max-time",   "10",          options_.ip_echo_url.c_str(),
        "--output", "/dev/null",    nullptr};
    pid_t child = fork();
    if (child < 0) {
        SetError("fork() failed for Linux tunnel validation");
        return false;
    }
    if (child == 0) {
        // curl's own messages are discarded, so a failure is explained by the xray log or the exit
        // code.
        RedirectOutput(open("/dev/null", O_WRONLY));
        if (curl != nullptr) {
            execv(curl, const_cast<char* const*>(argv.data()));
        }
        _exit(127);
    }

    int status = 0;
    bool ended = false;
    // This limit is separate from curl's own: 150 polls would wait about 15 s and leave curl time
    // to give up by itself, while 50 would end it after about 5 s.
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
    // -1 stands for an end by signal; real exit codes run from 0 to 255, so the two cannot be
    // confused.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string tail = ReadRuntimeError();
    // The xray log is preferred as the message because it can name the cause; the exit code is
    // still logged below.
    SetError(tail.empty() ? "Linux tunnel validation failed; curl exit code=" + std::to_string(code)
                          : "Linux tunnel validation failed: " + tail);
    Log("[LINUX V2RAY] tunnel validation failed exit=" + std::to_string(code));
    return false;
}
