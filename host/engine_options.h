// Every path and wait of the engine, so tests can point it at their own files and shorten its
// waits. The defaults are the values the program runs with.
#pragma once

#include <string>

#include "host/route_state.h"
#include "host/setup_check.h"

// The names of the engine's private files, in whichever directory holds them.
inline constexpr char kRuntimeConfigName[] = "vorn_vpn_xray_config_runtime.json";
inline constexpr char kEngineLogName[] = "vorn_vpn_runner_native_linux.log";
inline constexpr char kXrayErrorLogName[] = "vorn_vpn_xray_runtime_error.log";
inline constexpr char kHelperLogName[] = "vorn_vpn_helper_runtime.log";
inline constexpr char kTunnelAddressName[] = "vorn_vpn_tunnel_address.txt";
inline constexpr char kEngineRecordName[] = "vorn_vpn_engine_record.txt";

struct EnginePaths {
    std::string xray_install_path = "/opt/vorn_vpn/xray";
    // Empty: the directory of the running executable (/proc/self/exe).
    std::string executable_dir;
    // Fixed when the program is built: a local install (scripts/install-system) puts the helper
    // under /usr/local, a distribution package under /usr/libexec.
    std::string helper_install_path = VORN_HELPER_INSTALL_PATH;
    std::string runtime_config_path = std::string("/tmp/") + kRuntimeConfigName;
    std::string engine_log_path = std::string("/tmp/") + kEngineLogName;
    std::string xray_error_log_path = std::string("/tmp/") + kXrayErrorLogName;
    std::string helper_log_path = std::string("/tmp/") + kHelperLogName;
    // What the address-echo page answered through the tunnel, kept only until it is read.
    std::string tunnel_address_path = std::string("/tmp/") + kTunnelAddressName;
    // Which xray this program runs (engine_record.h), in the private directory; empty for none
    // (a record at a fixed name in /tmp could be anyone's).
    std::string engine_record_path;
    // The user's own directory that holds the files above, made again before a start when
    // it has gone; empty when they are in /tmp under their fixed names (only when even a
    // private directory there could not be made).
    std::string private_dir;
    std::string tun_sysfs_path = "/sys/class/net/vorn_vpn0";
    // The link whose appearance ends the start's wait for the TUN interface (tests: one that
    // exists, "lo", or one that never will).
    std::string tun_interface = "vorn_vpn0";
    // What the route helper's block needs; the setup check names it when it is missing.
    std::string nft_path = kNftPath;
    // The helper's state (route_state.h), where a session names its DNS mode.
    std::string route_state_path = route_state::kRouteStatePath;
    // The file a session in the direct DNS mode writes, watched while it runs.
    std::string resolv_conf_path = "/etc/resolv.conf";
};

// Every wait ends at its event (a link appears, a child exits); these are the limits.
struct EngineWaits {
    // The one fixed wait: xray is given this long to fail on its configuration (an exit ends it
    // at once).
    int xray_settle_ms = 800;
    // The app gives up on a start after 30 s: an xray that has made no interface by then never
    // will for it, and the block's DNS window closes then instead of minutes later.
    int tun_wait_ms = 30'000;
    // The route helper's own limits (it ends itself with exit 17 when it runs out), and what the
    // engine waits beyond them before it gives up waiting.
    int helper_start_limit_s = 20;
    int helper_limit_s = 15;  // stop, block, repair
    int helper_grace_ms = 5000;
    int sigterm_wait_ms = 8000;
    int sigkill_wait_ms = 2000;
    int tunnel_check_wait_ms = 12'000;
};

struct EngineOptions {
    EnginePaths paths;
    EngineWaits waits;
    std::string ip_echo_url;
    SetupFactsReader read_setup_facts = [](const std::string& xray_path,
                                           const std::string& helper_path,
                                           const std::string& nft_path) {
        return GatherSetupFacts(xray_path, helper_path, nft_path);
    };
};

// The program's values, with the IP-echo URL from the host settings. The private files go to
// $XDG_RUNTIME_DIR/vorn_vpn when the user has a runtime directory and that directory is (or can
// be made) a private one of ours; otherwise to a new private directory /tmp/vorn_vpn-XXXXXX
// (mkdtemp), so no other user can have been at their names first.
EngineOptions DefaultEngineOptions();
