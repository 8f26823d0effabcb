// Xray process control: start and stop of the xray child, the process test, paths, the error
// record and the runtime files. Routing and tunnel validation are in v2ray_engine_routing.cpp.
#include "host/v2ray_engine_linux.h"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "host/child_process.h"
#include "host/runtime_files.h"

namespace {

using child_process::SleepMs;

constexpr std::size_t kRuntimeErrorTailBytes = 8192;
constexpr std::size_t kConfigPreviewBytes = 80;
// The stop limits are counted in polls: 10 polls at this pause wait about 2 s.
constexpr int kSigtermPollMs = 200;
constexpr int kSigkillPollMs = 100;

}  // namespace

V2RayEngineLinux::V2RayEngineLinux() : V2RayEngineLinux(DefaultEngineOptions()) {}

V2RayEngineLinux::V2RayEngineLinux(EngineOptions options) : options_(std::move(options)) {}

V2RayEngineLinux::~V2RayEngineLinux() {
    Stop();
}

void V2RayEngineLinux::Log(const std::string& line) const {
    runtime_files::AppendLine(options_.paths.engine_log_path, line);
}

// Clearing the response keeps the two records exclusive: after a failure LastResponse is empty,
// and the successful ends of Start, Stop and CheckTunnel clear the error in turn.
void V2RayEngineLinux::SetError(const std::string& message) {
    last_error_ = message;
    last_response_.clear();
    Log("[LINUX V2RAY] ERROR " + message);
}

// With no recorded sentence, the tail of the xray log stands in for the error.
std::string V2RayEngineLinux::LastError() const {
    return last_error_.empty() ? ReadRuntimeError() : last_error_;
}

std::string V2RayEngineLinux::LastResponse() const {
    return last_response_;
}

std::string V2RayEngineLinux::ReadRuntimeError() const {
    return runtime_files::ReadTail(options_.paths.xray_error_log_path, kRuntimeErrorTailBytes);
}

// The strings are copied and the process test is made here, so the result does not refer back to
// the engine.
EngineStatus V2RayEngineLinux::Snapshot() const {
    return {pid_, IsRunning(), last_response_, options_.paths.xray_error_log_path};
}

bool EngineStatus::IsRunning() const {
    return child_process::ProcessExists(xray_pid);
}

std::string EngineStatus::ReadRuntimeError() const {
    return runtime_files::ReadTail(xray_error_log_path, kRuntimeErrorTailBytes);
}

bool V2RayEngineLinux::ProcessExists(int pid) const {
    return child_process::ProcessExists(pid);
}

bool V2RayEngineLinux::IsRunning() const {
    return ProcessExists(pid_);
}

std::string V2RayEngineLinux::GetExecutableDir() const {
    if (!options_.paths.executable_dir.empty()) {
        return options_.paths.executable_dir;
    }
    std::array<char, 4096> buffer{};
    // readlink adds no terminating zero. The buffer starts zeroed and its last byte is never
    // offered, so the string built from it ends properly.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length < 1) {
        return ".";
    }
    std::string path(buffer.data());
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/opt/app/runner" gives "/opt/app", without the slash; callers add their own.
    return path.substr(0, slash);
}

std::string V2RayEngineLinux::GetRuntimeConfigPath() const {
    return options_.paths.runtime_config_path;
}

// The fallback beside the program is returned untested, so Start checks it for execute permission
// before launching.
std::string V2RayEngineLinux::GetXrayPath() const {
    if (access(options_.paths.xray_install_path.c_str(), X_OK) == 0) {
        return options_.paths.xray_install_path;
    }
    return GetExecutableDir() + "/xray";
}

bool V2RayEngineLinux::WriteRuntimeConfig(const std::string& config) {
    // The configuration carries the account's VPN credentials: never written through a file or
    // link that was already at the path, and readable by the owner only.
    const std::string path = GetRuntimeConfigPath();
    if (!runtime_files::ReplaceWithPrivateFile(path, config)) {
        // errno is saved first, since building the message and writing the log may change it.
        const int reason = errno;
        Log("[LINUX V2RAY] cannot create " + path + ": " + g_strerror(reason));
        SetError("Failed to write Linux runtime config");
        return false;
    }
    return true;
}

// With pid_ at -1, a later Start passes its running test and a later Stop reports xray as already
// stopped. Callers read the xray log afterwards for their message.
void V2RayEngineLinux::AbandonXray() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, WNOHANG);
    pid_ = -1;
}

// Works from cheap checks to lasting effects: configuration, runtime file, helper and xray binary,
// then the child, the interface and last the routes. A failure before the fork leaves no child
// behind; one after it either collects the exited child or goes through AbandonXray. server_host_
// outlives a failed start, so a following Stop still asks the helper to remove routes.
bool V2RayEngineLinux::Start(const std::string& config, const std::string& /*apps_filter_mode*/,
                             const std::vector<std::string>& /*selected_apps*/) {
    // The user's runtime directory may have been emptied since the last start.
    if (!options_.paths.private_dir.empty()) {
        runtime_files::EnsurePrivateDirectory(options_.paths.private_dir);
    }
    Log("[LINUX V2RAY] Start() called");
    // Only the first byte is looked at, so a configuration with a space before the brace is
    // refused too.
    if (config.empty() || config.front() != '{') {
        SetError("Linux start expects JSON config, but received non-JSON data");
        return false;
    }
    if (pid_ > 0 && ProcessExists(pid_)) {
        SetError("xray is already running");
        return false;
    }
    // Stored after the running test: a refused second start must not replace the host that Stop
    // needs for the routes of the session still running.
    config_ = config;
    server_host_ = ExtractServerHost(config_);
    Log("[LINUX V2RAY] config begins with: " + config.substr(0, kConfigPreviewBytes));
    Log("[LINUX V2RAY] extracted server host: " + server_host_);
    if (server_host_.empty()) {
        SetError("could not extract server address from Xray config");
        return false;
    }
    if (!WriteRuntimeConfig(config_)) {
        return false;
    }
    const std::string xray_path = GetXrayPath();

    Log("[LINUX V2RAY] pre-start route cleanup");
    g_autofree gchar* helper = g_shell_quote(options_.paths.helper_install_path.c_str());
    // The shell quoting keeps a path with spaces as one word. The status is not examined, so a
    // failed cleanup does not prevent the start.
    [[maybe_unused]] int cleanup_status =
        std::system((std::string(helper) + " stop 0.0.0.0 >/dev/null 2>&1").c_str());

    // Looked for before xray starts, not only when the routes are due: without the helper the
    // start could only fail after the wait for the interface, and a user outside the helper's
    // group (who cannot run the group's xray either) is told that the setup is what is missing.
    if (access(GetHelperPath().c_str(), X_OK) != 0) {
        SetError(kHelperNotInstalledError);
        return false;
    }
    if (access(xray_path.c_str(), X_OK) != 0) {
        SetError("xray binary is missing or not executable: " + xray_path);
        return false;
    }

    // Everything the child needs is prepared here: between fork and exec only async-signal-safe
    // calls are allowed.
    const std::string config_path = GetRuntimeConfigPath();
    const std::string& log_path = options_.paths.xray_error_log_path;
    // The array holds bare pointers into xray_path and config_path, so both strings must stay
    // alive and unchanged until the exec. The null pointer ends the list for execv.
    std::array<const char*, 5> argv{xray_path.c_str(), "run", "-config", config_path.c_str(),
                                    nullptr};
    pid_t child = fork();
    if (child < 0) {
        SetError("fork() failed");
        return false;
    }
    if (child == 0) {
        child_process::RedirectOutput(runtime_files::OpenForAppend(log_path.c_str()));
        execv(argv[0], const_cast<char* const*>(argv.data()));
        // Reached only when execv fails. _exit skips the static destructors copied from the
        // parent; running them here would destroy the child's copy of the engine and call its
        // Stop.
        _exit(127);
    }
    pid_ = child;
    Log("[LINUX V2RAY] launching xray pid=" + std::to_string(pid_));

    SleepMs(options_.waits.xray_settle_ms);
    int status = 0;
    // waitpid gives 0 while xray is still running. When it gives the pid, the child has been
    // collected and the number may be reused, so pid_ is dropped at once and can no longer be
    // signalled.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        std::string tail = ReadRuntimeError();
        SetError(tail.empty() ? "xray exited immediately on Linux"
                              : "xray exited immediately on Linux: " + tail);
        return false;
    }

    // Routes are due only once the interface exists, so the helper is not called before this wait
    // succeeds.
    if (!WaitForTun("vorn_vpn0", options_.waits.tun_attempts, options_.waits.tun_pause_ms)) {
        AbandonXray();
        std::string tail = ReadRuntimeError();
        SetError(tail.empty() ? "vorn_vpn0 was not created in time"
                              : "vorn_vpn0 was not created in time: " + tail);
        return false;
    }

    if (!RunRouteHelper("start", server_host_, options_.waits.helper_start_limit_s)) {
        // RunRouteHelper has already recorded the precise error; setting another here would hide
        // it.
        AbandonXray();
        return false;
    }

    last_error_.clear();
    last_response_ = "xray started on Linux";
    Log("[LINUX V2RAY] started successfully");
    return true;
}

// Asks for the routes to be removed first, then ends xray with SIGTERM and, if needed, SIGKILL.
// The result tells of xray alone: a helper failure is logged, but its recorded error is
// overwritten below. server_host_ is kept, so a repeated Stop runs the helper again even without a
// child.
bool V2RayEngineLinux::Stop() {
    Log("[LINUX V2RAY] Stop() called");
    if (!server_host_.empty()) {
        RunRouteHelper("stop", server_host_, options_.waits.helper_stop_limit_s);
    }
    if (pid_ < 1) {
        last_error_.clear();
        last_response_ = "xray already stopped";
        Log("[LINUX V2RAY] xray already stopped");
        return true;
    }

    Log("[LINUX V2RAY] sending SIGTERM to pid " + std::to_string(pid_));
    kill(pid_, SIGTERM);
    int status = 0;
    bool exited = false;
    for (int poll = 0; poll < options_.waits.sigterm_polls && !exited; ++poll) {
        // Collecting the child is the test for its end; a process that has exited but was not
        // collected would still occupy its pid.
        exited = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!exited) {
            SleepMs(kSigtermPollMs);
        }
    }
    if (exited) {
        Log("[LINUX V2RAY] process exited after SIGTERM");
    } else {
        Log("[LINUX V2RAY] process still alive, sending SIGKILL");
        kill(pid_, SIGKILL);
        for (int poll = 0; poll < options_.waits.sigkill_polls && !exited; ++poll) {
            exited = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!exited) {
                SleepMs(kSigkillPollMs);
            }
        }
        if (!exited) {
            Log("[LINUX V2RAY] ERROR failed to stop xray process");
            // pid_ is kept, so another Stop can try the same process again. The fields are set
            // directly because the line above has already logged the error.
            last_error_ = "failed to stop xray process";
            last_response_.clear();
            return false;
        }
        Log("[LINUX V2RAY] process exited after SIGKILL");
    }

    // Reset only after the child was collected, so that no later call signals a reused pid.
    pid_ = -1;
    last_error_.clear();
    last_response_ = "xray stopped on Linux";
    Log("[LINUX V2RAY] Stop() finished");
    return true;
}
