// The native VPN engine: turns one Xray client configuration into a running tunnel (the xray
// child, the TUN interface, routes through the route helper), proves that traffic flows, and
// takes it all down again. Failures are recorded as user-readable sentences, never thrown.
// Every operation blocks its caller for its whole duration; the host calls Start, Stop and
// CheckTunnel from its engine worker thread. The object is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/child_environment.h"
#include "host/child_process.h"
#include "host/engine_options.h"
#include "host/route_helper_call.h"
#include "host/setup_check.h"

// What the quick channel queries ("isRunning", "getXrayLastError", "getLastNativeResponse",
// "getTunnelAddress", "getLogTails") need of the engine. Taken by whoever holds the engine; a copy
// may be read on another thread while the engine works on.
struct EngineStatus {
    // Shared with the engine: whoever looks first collects it when it has ended.
    std::shared_ptr<ChildProcess> xray;
    // Whether xray ran when the status was taken.
    bool was_running = false;
    std::string last_response;
    std::string xray_error_log_path;
    std::string engine_log_path;
    std::string helper_log_path;
    // The public address the last tunnel check saw (the address-echo answer); empty when the
    // last check failed or gave no address.
    std::string tunnel_address;
    // How the session hands out the tunnel's name servers (route_helper/protocol.h), empty when
    // no session holds DNS, and the file the direct mode writes.
    std::string dns_mode;
    std::string resolv_conf_path;

    // Whether xray runs now: false as soon as it has ended, also when nobody stopped it.
    bool IsRunning() const;
    // The tail of the Xray runtime error log, read now.
    std::string ReadRuntimeError() const;
};

inline constexpr char kHelperNotInstalledError[] =
    "Q-VPN system helper is not installed or not executable. Run the one-time Linux "
    "setup/installer.";

// What the user chose for a connection, handed to the route helper.
struct StartSettings {
    // Block every other way out while the tunnel is down ("Block traffic when the VPN drops").
    bool block_traffic = false;
    bool allow_local_network = true;
    // The service's API host, which the block lets through; empty for none.
    std::string api_host;
};

class V2RayEngineLinux {
  public:
    // Both take the environment the children get (ChildEnvironment), so make the engine on the
    // main thread.
    V2RayEngineLinux();
    explicit V2RayEngineLinux(EngineOptions options);
    // Stops xray, restores the routes and lifts the block.
    ~V2RayEngineLinux();
    V2RayEngineLinux(const V2RayEngineLinux&) = delete;
    V2RayEngineLinux& operator=(const V2RayEngineLinux&) = delete;

    // The filter mode and application list are accepted and not used: the tunnel always carries
    // all traffic of the machine.
    bool Start(const std::string& config, const std::string& apps_filter_mode,
               const std::vector<std::string>& selected_apps, const StartSettings& settings = {});
    // With `keep_blocking` the routes and DNS go back but the block stays (the watchdog ends a
    // session to reconnect).
    bool Stop(bool keep_blocking = false);
    // Ends the xray of a program that died without ending it (engine_record.h), then has the
    // route helper undo a session whose owner died (and a block nobody holds).
    bool Repair();
    // After a network change: has the route helper pin the server's routes again through the
    // physical default route in use now. Nothing to pin through (exit 3) is no failure: the
    // routes pinned before are all there is, and the tunnel check that follows decides.
    bool Repin();
    // In the direct DNS mode, after somebody replaced /etc/resolv.conf: has the route helper
    // write the tunnel's again (it leaves a file that is still ours alone).
    bool ReassertDns();
    // As the running session's route state names it; empty when no session holds DNS.
    const std::string& DnsMode() const { return dns_mode_; }
    bool IsRunning() const;
    bool ProcessExists(int pid) const;

    std::string GetExecutableDir() const;
    std::string GetRuntimeConfigPath() const;
    std::string GetXrayPath() const;
    bool WriteRuntimeConfig(const std::string& config);

    void SetError(const std::string& message);
    std::string LastError() const;
    std::string LastResponse() const;
    std::string ReadRuntimeError() const;
    EngineStatus Snapshot() const;

    std::string ExtractServerHost(const std::string& config) const;
    std::string GetHelperPath() const;
    // The setup check, with the paths fixed at construction taken now: it may run on any thread
    // while another one works the engine, and even after the engine is gone. The helper is
    // looked at where the setup installs it: the fallback beside the program is never setuid,
    // and a user outside the group cannot run the installed one, which would otherwise hide a
    // missing group behind a missing helper. The DNS part is not in it: that takes a run of the
    // helper (QueryDnsOutlook), after which SetupFixes gives the commands again.
    std::function<SetupStatus()> SetupCheck() const;
    std::function<std::vector<std::string>(const SetupStatus&)> SetupFixes() const;
    // The helper the setup installs, which the setup check asks about DNS, and the environment
    // every helper run gets.
    const std::string& SetupHelperPath() const { return options_.paths.helper_install_path; }
    const ChildEnvironment& HelperEnvironment() const { return helper_environment_; }
    // Every run of the route helper goes through here: directly (no shell), with a fixed
    // environment, its output appended to `output_path` (empty: /dev/null). It waits for the
    // helper's own limit and a grace, never longer: a set-user-ID helper cannot be signalled by
    // us, so one that is still running then is left to end by itself (and collected later).
    bool RunRouteHelper(const route_helper_call::Request& request, const std::string& output_path);
    // RunRouteHelper with the helper's log as output.
    bool RunRouteHelper(const route_helper_call::Request& request);
    // RunRouteHelper in two halves, so the engine can wait for something else meanwhile: the
    // child's id (-1, with the error recorded, when it could not be started), then its outcome.
    pid_t SpawnRouteHelper(const route_helper_call::Request& request,
                           const std::string& output_path);
    bool FinishRouteHelper(pid_t child, route_helper_call::Verb verb);
    enum class TunWait { ready, xray_exited, timed_out };
    // Waits until `interface_name` exists, xray (when one runs) exits, or `timeout_ms` has
    // passed, whichever comes first: on the kernel's link notices and xray's pidfd, never by
    // looking again at intervals.
    TunWait WaitForTun(const std::string& interface_name, int timeout_ms);
    bool CheckTunnel();

    // Children that end by themselves: route helpers that outlived our wait, xray children
    // given up after a failed start, and xray's tethers (process_tether.h); collected without
    // waiting at the start of every operation, so none stays a zombie.
    const std::vector<pid_t>& Strays() const { return strays_; }

  private:
    void Log(const std::string& line) const;
    // SIGTERM, one collection attempt that does not wait, and the child is no longer ours (it
    // joins the strays).
    void AbandonXray();
    void CollectStrays();
    // Ties the xray just started to this program's life and records it (engine_record.h).
    void TieXray();
    // xray is no longer ours (it ended, or was given up): its record goes.
    void ReleaseXray();
    // The xray of a dead program that the record names, ended; the record goes with it.
    void EndStaleXray();
    // Ends xray (SIGTERM, then SIGKILL) and records the outcome as Stop's.
    bool StopXray();
    // After a start that ended before the helper's start ran: the block loses the DNS window
    // that it kept open for the start (the helper's stop that keeps the block).
    void SettleBlock(const route_helper_call::Request& helper);
    // A program the children's PATH finds (curl, ip); empty when none.
    std::string FindProgram(const std::string& name) const;

    std::shared_ptr<ChildProcess> xray_;
    std::vector<pid_t> strays_;
    // xray, ip and curl: the process environment when the engine was made.
    ChildEnvironment environment_;
    // The helper clears its environment before anything else; a fixed one keeps it from ever
    // seeing the caller's.
    ChildEnvironment helper_environment_{{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}};
    std::string last_error_;
    std::string tunnel_address_;
    std::string last_response_;
    std::string config_;
    std::string server_host_;
    std::string dns_mode_;
    // Whether a block or routes of ours may still be in place: set when either is asked for,
    // cleared by a stop the helper carried out (one that keeps the block leaves it set). Only
    // then has the next start something of this engine's to undo first; a dead owner's session
    // the helper undoes by itself.
    bool helper_changes_left_ = false;
    EngineOptions options_;
};
