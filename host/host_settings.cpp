#include "host/host_settings.h"

#include <glib.h>

namespace {

// The value becomes an argument of curl: anything but an http(s) URL (an option such as
// "--config=...", say) is refused and the layer below stays in force.
bool IsUsableUrl(const gchar* value) {
    if (value == nullptr) {
        return false;
    }
    g_autoptr(GUri) uri = g_uri_parse(value, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr || g_uri_get_host(uri) == nullptr) {
        return false;
    }
    const gchar* scheme = g_uri_get_scheme(uri);
    return g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0;
}

void Override(std::string& setting, const gchar* value, const char* source) {
    if (value == nullptr) {
        return;
    }
    if (!IsUsableUrl(value)) {
        g_warning("Ignoring the IP-echo URL from %s: not an http(s) URL", source);
        return;
    }
    setting = value;
}

// Read on every call rather than through g_get_user_config_dir(), which keeps its first answer
// for the life of the process.
std::string ConfigHome() {
    const gchar* value = g_getenv("XDG_CONFIG_HOME");
    if (value != nullptr && g_path_is_absolute(value)) {
        return value;
    }
    g_autofree gchar* fallback = g_build_filename(g_get_home_dir(), ".config", nullptr);
    return fallback;
}

}  // namespace

HostSettings LoadHostSettings() {
    HostSettings settings{kDefaultIpEchoUrl};

    g_autofree gchar* path =
        g_build_filename(ConfigHome().c_str(), "vorn_vpn", "settings.ini", nullptr);
    g_autoptr(GKeyFile) file = g_key_file_new();
    if (g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, nullptr)) {
        g_autofree gchar* value = g_key_file_get_string(file, "vorn_vpn", "ip_echo_url", nullptr);
        Override(settings.ip_echo_url, value, path);
    }

    Override(settings.ip_echo_url, g_getenv("VORN_VPN_IP_ECHO_URL"), "VORN_VPN_IP_ECHO_URL");
    return settings;
}
