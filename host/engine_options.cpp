#include "host/engine_options.h"

#include <glib.h>
#include <stdlib.h>

#include "host/host_settings.h"
#include "host/runtime_files.h"

namespace {

// The configuration carries the account's VPN credentials and the logs name every destination
// the user visits: where the user has a runtime directory, no other user can plant, read or
// block anything in it, unlike /tmp.
std::string PrivateRuntimeDirectory() {
    const gchar* base = g_getenv("XDG_RUNTIME_DIR");
    if (base == nullptr || !g_path_is_absolute(base)) {
        return {};
    }
    std::string dir = std::string(base) + "/vorn_vpn";
    if (!runtime_files::EnsurePrivateDirectory(dir)) {
        g_warning("%s is not a private directory of this user; runtime files go to /tmp",
                  dir.c_str());
        return {};
    }
    return dir;
}

// Fixed names in /tmp could be taken by anyone first (a link, a FIFO, a hard link to a victim's
// file): a directory of our own with a name nobody could guess avoids all of it.
std::string PrivateTmpDirectory() {
    char dir[] = "/tmp/vorn_vpn-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        g_warning("cannot make a private directory in /tmp; runtime files use fixed names there");
        return {};
    }
    return dir;
}

}  // namespace

EngineOptions DefaultEngineOptions() {
    EngineOptions options;
    options.ip_echo_url = LoadHostSettings().ip_echo_url;
    std::string dir = PrivateRuntimeDirectory();
    if (dir.empty()) {
        dir = PrivateTmpDirectory();
    }
    if (!dir.empty()) {
        EnginePaths& paths = options.paths;
        paths.private_dir = dir;
        paths.runtime_config_path = dir + "/" + kRuntimeConfigName;
        paths.engine_log_path = dir + "/" + kEngineLogName;
        paths.xray_error_log_path = dir + "/" + kXrayErrorLogName;
        paths.helper_log_path = dir + "/" + kHelperLogName;
        paths.tunnel_address_path = dir + "/" + kTunnelAddressName;
        paths.engine_record_path = dir + "/" + kEngineRecordName;
    }
    return options;
}
