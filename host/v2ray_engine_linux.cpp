// Xray process control: start and stop of the xray child, the process test, paths, the error
// record and the runtime files. Routing and tunnel validation are in v2ray_engine_routing.cpp.
#include "host/v2ray_engine_linux.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "host/engine_record.h"
#include "host/process_tether.h"
#include "host/route_state.h"
#include "host/runtime_files.h"
#include "route_helper/protocol.h"

namespace {

constexpr std::size_t kRuntimeErrorTailBytes = 8192;
constexpr std::size_t kConfigPreviewBytes = 80;

}  // namespace

V2RayEngineLinux::V2RayEngineLinux() : V2RayEngineLinux(DefaultEngineOptions()) {}

V2RayEngineLinux::V2RayEngineLinux(EngineOptions options)
    : environment_(ChildEnvironment::Capture()), options_(std::move(options)) {}

V2RayEngineLinux::~V2RayEngineLinux() {
    // A plain stop: the block, too, goes with the program.
    Stop(false);
    CollectStrays();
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

EngineStatus V2RayEngineLinux::Snapshot() const {
    return {xray_,
            IsRunning(),
            last_response_,
            options_.paths.xray_error_log_path,
            options_.paths.engine_log_path,
            options_.paths.helper_log_path,
            tunnel_address_,
            dns_mode_,
            options_.paths.resolv_conf_path};
}

bool EngineStatus::IsRunning() const {
    return xray != nullptr && xray->Running();
}

std::string EngineStatus::ReadRuntimeError() const {
    return runtime_files::ReadTail(xray_error_log_path, kRuntimeErrorTailBytes);
}

bool V2RayEngineLinux::ProcessExists(int pid) const {
    return child_process::ProcessExists(pid);
}

bool V2RayEngineLinux::IsRunning() const {
    return xray_ != nullptr && xray_->Running();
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
        // strerrordesc_np: no locale, which the main thread may be changing meanwhile.
        const int reason = errno;
        Log("[LINUX V2RAY] cannot create " + path + ": " + strerrordesc_np(reason));
        SetError("Failed to write Linux runtime config");
        return false;
    }
    return true;
}

void V2RayEngineLinux::AbandonXray() {
    xray_->Signal(SIGTERM);
    if (!xray_->Ended()) {
        strays_.push_back(xray_->pid());
    }
    ReleaseXray();
}

void V2RayEngineLinux::TieXray() {
    const pid_t tether = process_tether::Tether(xray_->exit_fd());
    if (tether > 0) {
        // It ends as soon as xray has ended.
        strays_.push_back(tether);
    } else {
        Log("[LINUX V2RAY] cannot tie xray to this program; if the program dies first, the next "
            "start-up repair ends it");
    }
    const std::string& path = options_.paths.engine_record_path;
    const std::optional<ProcessIdentity> owner = IdentityOf(getpid());
    const std::optional<ProcessIdentity> xray = IdentityOf(xray_->pid());
    if (!path.empty() && owner && xray && !WriteEngineRecord(path, {*owner, *xray})) {
        Log("[LINUX V2RAY] cannot record the running xray in " + path);
    }
}

void V2RayEngineLinux::ReleaseXray() {
    xray_.reset();
    const std::string& path = options_.paths.engine_record_path;
    const std::optional<EngineRecord> record = ReadEngineRecord(path);
    // Another window's start may have recorded its own xray since.
    if (record && IdentityOf(getpid()) == record->owner) {
        unlink(path.c_str());
    }
}

void V2RayEngineLinux::EndStaleXray() {
    const std::string& path = options_.paths.engine_record_path;
    const std::optional<EngineRecord> record = ReadEngineRecord(path);
    // A program that still runs (this one too) ends its own xray.
    if (!record || StillRuns(record->owner)) {
        return;
    }
    if (StillRuns(record->xray)) {
        Log("[LINUX V2RAY] ending xray pid=" + std::to_string(record->xray.pid) +
            " of a program that is gone");
        if (!EndProcess(record->xray, options_.waits.sigterm_wait_ms,
                        options_.waits.sigkill_wait_ms)) {
            Log("[LINUX V2RAY] ERROR xray pid=" + std::to_string(record->xray.pid) +
                " of a program that is gone did not end");
            return;
        }
    }
    unlink(path.c_str());
}

void V2RayEngineLinux::CollectStrays() {
    std::erase_if(strays_, [](pid_t pid) {
        int status = 0;
        const pid_t result = waitpid(pid, &status, WNOHANG);
        return result == pid || (result < 0 && errno == ECHILD);
    });
}

bool V2RayEngineLinux::Start(const std::string& config, const std::string& /*apps_filter_mode*/,
                             const std::vector<std::string>& /*selected_apps*/,
                             const StartSettings& settings) {
    CollectStrays();
    // The user's runtime directory may have been emptied since the last start.
    if (!options_.paths.private_dir.empty()) {
        runtime_files::EnsurePrivateDirectory(options_.paths.private_dir);
    }
    Log("[LINUX V2RAY] Start() called");
    if (config.empty() || config.front() != '{') {
        SetError("Linux start expects JSON config, but received non-JSON data");
        return false;
    }
    if (IsRunning()) {
        SetError("xray is already running");
        return false;
    }
    if (xray_) {
        ReleaseXray();
    }
    dns_mode_.clear();
    config_ = config;
    const std::string host = ExtractServerHost(config_);
    Log("[LINUX V2RAY] config begins with: " + config.substr(0, kConfigPreviewBytes));
    Log("[LINUX V2RAY] extracted server host: " + host);
    // A refused configuration keeps the host of the last one: the routes or the block an earlier
    // start left must still be undone by the next stop.
    if (host.empty()) {
        SetError("could not extract server address from Xray config");
        return false;
    }
    if (!route_helper_call::IsAcceptableHost(host)) {
        SetError("the server address in the Xray config is not a host name: " + host);
        return false;
    }
    server_host_ = host;
    if (!WriteRuntimeConfig(config_)) {
        return false;
    }
    const std::string xray_path = GetXrayPath();

    route_helper_call::Request helper;
    helper.server_host = server_host_;
    helper.block_traffic = settings.block_traffic;
    helper.allow_local_network = settings.allow_local_network;
    if (route_helper_call::IsAcceptableHost(settings.api_host)) {
        helper.allow_host = settings.api_host;
    } else if (!settings.api_host.empty()) {
        Log("[LINUX V2RAY] ignoring an API host that is not a host name: " + settings.api_host);
    }

    // What an earlier start of this engine left and no stop undid (a stop that failed or kept
    // the block, a helper run that outlived its wait) is undone first. With the block on it
    // stays: the new session takes it over without a gap.
    if (helper_changes_left_) {
        Log("[LINUX V2RAY] pre-start route cleanup");
        route_helper_call::Request cleanup = helper;
        cleanup.verb = route_helper_call::Verb::stop;
        cleanup.keep_blocking = settings.block_traffic;
        if (RunRouteHelper(cleanup, "")) {
            helper_changes_left_ = settings.block_traffic;
        } else {
            Log("[LINUX V2RAY] pre-start route cleanup failed: " + last_error_);
        }
    }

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

    // The block is made while xray starts: it must hold before the routes move, not before xray
    // runs (nothing goes through xray until then), and the helper's start waits for it.
    pid_t blocking = 0;
    if (settings.block_traffic) {
        route_helper_call::Request block = helper;
        block.verb = route_helper_call::Verb::block;
        blocking = SpawnRouteHelper(block, options_.paths.helper_log_path);
        if (blocking < 0) {
            return false;
        }
        helper_changes_left_ = true;
    }
    // Collects the block's run and tells whether it succeeded; true without a block.
    const auto finishBlock = [this, blocking] {
        return blocking == 0 || FinishRouteHelper(blocking, route_helper_call::Verb::block);
    };

    const pid_t child = child_process::Spawn({xray_path, "run", "-config", GetRuntimeConfigPath()},
                                             environment_, options_.paths.xray_error_log_path);
    if (child < 0) {
        finishBlock();
        SetError("fork() failed");
        return false;
    }
    xray_ = std::make_shared<ChildProcess>(child);
    Log("[LINUX V2RAY] launching xray pid=" + std::to_string(child));
    TieXray();

    const auto launched = std::chrono::steady_clock::now();
    // Only one error sentence when xray ends early: "immediately" within the settle.
    const auto exitedSentence = [this, launched](const std::string& later) {
        const bool early = std::chrono::steady_clock::now() - launched <
                           std::chrono::milliseconds(options_.waits.xray_settle_ms);
        const std::string reason = early ? "xray exited immediately on Linux" : later;
        const std::string tail = ReadRuntimeError();
        return tail.empty() ? reason : reason + ": " + tail;
    };

    const TunWait tun = WaitForTun(options_.paths.tun_interface, options_.waits.tun_wait_ms);
    // A refused block is the start's error whatever xray did meanwhile: it is what the user
    // must mend.
    if (!finishBlock()) {
        AbandonXray();
        return false;
    }
    if (tun == TunWait::xray_exited) {
        xray_->Ended();
        ReleaseXray();
        const std::string error = exitedSentence("xray exited before vorn_vpn0 was created");
        if (blocking != 0) {
            SettleBlock(helper);
        }
        SetError(error);
        return false;
    }
    if (tun == TunWait::timed_out) {
        AbandonXray();
        std::string tail = ReadRuntimeError();
        if (blocking != 0) {
            SettleBlock(helper);
        }
        SetError(tail.empty() ? "vorn_vpn0 was not created in time"
                              : "vorn_vpn0 was not created in time: " + tail);
        return false;
    }

    // The routes move while xray settles: the settle is the one fixed wait of a start that
    // succeeds, and the helper's work need not come after it. An xray that ends within it fails
    // the start all the same once the helper is done (the block, where there is one, holds
    // meanwhile; the app's stop after a failed start puts the routes back).
    helper.verb = route_helper_call::Verb::start;
    const pid_t routing = SpawnRouteHelper(helper, options_.paths.helper_log_path);
    if (routing < 0) {
        AbandonXray();
        return false;
    }
    helper_changes_left_ = true;
    const auto settle_left = std::chrono::duration_cast<std::chrono::milliseconds>(
        launched + std::chrono::milliseconds(options_.waits.xray_settle_ms) -
        std::chrono::steady_clock::now());
    const bool ended_in_settle =
        xray_->WaitEnded(static_cast<int>(std::max<long long>(0, settle_left.count()))) ||
        !xray_->Running();
    const bool routed = FinishRouteHelper(routing, helper.verb);
    if (ended_in_settle || !xray_->Running()) {
        xray_->Ended();
        ReleaseXray();
        SetError(exitedSentence("xray exited before the routes were set"));
        return false;
    }
    if (!routed) {
        AbandonXray();
        return false;
    }
    // What the app reads of xray's log from here on is what xray wrote once the routes were set,
    // as after every run of the helper; its start-up lines came while the helper ran.
    runtime_files::Truncate(options_.paths.xray_error_log_path);
    dns_mode_ =
        route_helper_call::DnsModeInState(route_state::Read(options_.paths.route_state_path));
    if (!dns_mode_.empty()) {
        Log("[LINUX V2RAY] DNS mode " + dns_mode_);
    }

    last_error_.clear();
    last_response_ = "xray started on Linux";
    Log("[LINUX V2RAY] started successfully");
    return true;
}

bool V2RayEngineLinux::Stop(bool keep_blocking) {
    CollectStrays();
    Log("[LINUX V2RAY] Stop() called");
    // Once this engine has asked for routes or a block, a stop always asks the helper to undo
    // them: a failed start leaves the block in place on purpose. A helper that cannot run cannot
    // have changed anything either.
    std::string helper_failure;
    if (!server_host_.empty() && access(GetHelperPath().c_str(), X_OK) == 0) {
        route_helper_call::Request stop;
        stop.verb = route_helper_call::Verb::stop;
        stop.server_host = server_host_;
        stop.keep_blocking = keep_blocking;
        if (RunRouteHelper(stop)) {
            helper_changes_left_ = keep_blocking;
            dns_mode_.clear();
        } else {
            helper_failure = last_error_;
        }
    }
    // Xray goes either way; a helper that failed makes the stop fail after it, since the routes
    // or the block may still be in place and the user must not be told otherwise.
    const bool stopped = StopXray();
    if (stopped && !helper_failure.empty()) {
        SetError(helper_failure);
        return false;
    }
    return stopped;
}

void V2RayEngineLinux::SettleBlock(const route_helper_call::Request& helper) {
    route_helper_call::Request settle = helper;
    settle.verb = route_helper_call::Verb::stop;
    settle.keep_blocking = true;
    if (!RunRouteHelper(settle)) {
        Log("[LINUX V2RAY] the block could not be settled: " + last_error_);
    }
}

bool V2RayEngineLinux::StopXray() {
    if (!xray_) {
        last_error_.clear();
        last_response_ = "xray already stopped";
        Log("[LINUX V2RAY] xray already stopped");
        return true;
    }

    Log("[LINUX V2RAY] sending SIGTERM to pid " + std::to_string(xray_->pid()));
    xray_->Signal(SIGTERM);
    if (xray_->WaitEnded(options_.waits.sigterm_wait_ms)) {
        Log("[LINUX V2RAY] process exited after SIGTERM");
    } else {
        Log("[LINUX V2RAY] process still alive, sending SIGKILL");
        xray_->Signal(SIGKILL);
        if (!xray_->WaitEnded(options_.waits.sigkill_wait_ms)) {
            Log("[LINUX V2RAY] ERROR failed to stop xray process");
            last_error_ = "failed to stop xray process";
            last_response_.clear();
            return false;
        }
        Log("[LINUX V2RAY] process exited after SIGKILL");
    }

    ReleaseXray();
    last_error_.clear();
    last_response_ = "xray stopped on Linux";
    Log("[LINUX V2RAY] Stop() finished");
    return true;
}

bool V2RayEngineLinux::Repair() {
    CollectStrays();
    Log("[LINUX V2RAY] Repair() called");
    // First: the xray of a program that died without ending it still holds vorn_vpn0, and every
    // start would fail on it.
    EndStaleXray();
    route_helper_call::Request repair;
    repair.verb = route_helper_call::Verb::repair;
    if (!RunRouteHelper(repair)) {
        return false;
    }
    last_error_.clear();
    last_response_ = "route state repaired on Linux";
    return true;
}

bool V2RayEngineLinux::Repin() {
    CollectStrays();
    Log("[LINUX V2RAY] Repin() called");
    if (server_host_.empty() || !IsRunning()) {
        SetError("no running session to pin again");
        return false;
    }
    route_helper_call::Request repin;
    repin.verb = route_helper_call::Verb::repin;
    repin.server_host = server_host_;
    const bool pinned = RunRouteHelper(repin);
    if (!pinned && last_error_ != route_helper_call::ExitSentence(
                                      route_helper::protocol::kExitNoDefaultRoute)) {
        return false;
    }
    last_error_.clear();
    last_response_ =
        pinned ? "server routes re-pinned on Linux" : "no physical default route to re-pin through";
    return true;
}

bool V2RayEngineLinux::ReassertDns() {
    CollectStrays();
    Log("[LINUX V2RAY] ReassertDns() called");
    if (server_host_.empty() || !IsRunning()) {
        SetError("no running session whose DNS could be set again");
        return false;
    }
    route_helper_call::Request reassert;
    reassert.verb = route_helper_call::Verb::dns_reassert;
    reassert.server_host = server_host_;
    if (!RunRouteHelper(reassert)) {
        return false;
    }
    last_error_.clear();
    last_response_ = "DNS of the tunnel asserted again on Linux";
    return true;
}
