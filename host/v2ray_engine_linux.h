// The native VPN engine: turns one Xray client configuration into a running tunnel (the xray
// child, the TUN interface, routes through the route helper), proves that traffic flows, and
// takes it all down again. Failures are recorded as user-readable sentences, never thrown.
// Every operation blocks its caller for its whole duration; the host calls Start, Stop and
// CheckTunnel from its engine worker thread. The object is used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "host/engine_options.h"
#include "host/setup_check.h"

// What the quick channel queries ("isRunning", "getXrayLastError", "getLastNativeResponse")
// need of the engine. Taken by whoever holds the engine; a copy may be read on another thread
// while the engine works on.
struct EngineStatus {
    int xray_pid = -1;
    // The process test on `xray_pid` when the status was taken.
    bool was_running = false;
    std::string last_response;
    std::string xray_error_log_path;

    // The process test on `xray_pid`, made now.
    bool IsRunning() const;
    // The tail of the Xray runtime error log, read now.
    std::string ReadRuntimeError() const;
};

inline constexpr char kHelperNotInstalledError[] =
    "Q-VPN system helper is not installed or not executable. Run the one-time Linux "
    "setup/installer.";

class V2RayEngineLinux {
  public:
    V2RayEngineLinux();
    explicit V2RayEngineLinux(EngineOptions options);
    // Stops xray and restores the routes.
    ~V2RayEngineLinux();
    V2RayEngineLinux(const V2RayEngineLinux&) = delete;
    V2RayEngineLinux& operator=(const V2RayEngineLinux&) = delete;

    // The filter mode and application list are accepted and not used: the tunnel always carries
    // all traffic of the machine.
    bool Start(const std::string& config, const std::string& apps_filter_mode,
               const std::vector<std::string>& selected_apps);
    bool Stop();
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
    // Reads only the paths fixed at construction, so it may run while another thread works the
    // engine. The helper is looked at where the setup installs it: the fallback beside the
    // program is never setuid, and a user outside the group cannot run the installed one, which
    // would otherwise hide a missing group behind a missing helper.
    SetupStatus CheckSetup() const;
    bool RunRouteHelper(const std::string& action, const std::string& server_host,
                        int timeout_seconds);
    bool WaitForTun(const std::string& interface_name, int attempts, int delay_ms);
    bool CheckTunnel();

  private:
    void Log(const std::string& line) const;
    // SIGTERM, one collection attempt that does not wait, and the child is no longer ours.
    void AbandonXray();

    int pid_ = -1;
    std::string last_error_;
    std::string last_response_;
    std::string config_;
    std::string server_host_;
    EngineOptions options_;
};
