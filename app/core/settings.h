#pragma once

// The app's outside values. Compiled-in defaults, overridden by
// $XDG_CONFIG_HOME/vorn_vpn/settings.ini (group [vorn_vpn]: api_base_url, probe_host,
// ip_echo_url, telegram_url), overridden by the environment (VORN_VPN_API_BASE_URL,
// VORN_VPN_PROBE_HOST, VORN_VPN_IP_ECHO_URL, VORN_VPN_TELEGRAM_URL). Empty values count as not
// set. The scrambling key of stored values is no setting: it is fixed when the app is built
// (SecurityKey::builtInKey).
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorn::core {

struct Settings {
    // The service's origin, without a trailing slash; endpoint paths are appended to it.
    std::string apiBaseUrl;
    // A public host name with dependable DNS answers, resolved to tell whether internet works.
    std::string probeHost;
    // A public HTTPS page that answers with the caller's address.
    std::string ipEchoUrl;
    // The invite link of the service's Telegram chat.
    std::string telegramUrl;
};

// A setting that cannot be used; the message names the value's source and what is wrong.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SettingsSources {
    std::filesystem::path iniFile;  // a missing file overrides nothing
    std::function<std::optional<std::string>(const char* name)> environment;
};

Settings defaultSettings();

// The defaults with the overrides of `sources` applied and checked.
Settings loadSettings(const SettingsSources& sources);

// The settings.ini of the user's configuration directory and the process environment.
SettingsSources userSettingsSources();

// The settings of this run, loaded from userSettingsSources() on first use.
const Settings& appSettings();

// Replaces the settings of this run (the app entry after its own checks, tests).
void setAppSettings(Settings settings);

}  // namespace vorn::core
