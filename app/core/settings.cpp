/*
 * Builds the settings of a run in layers: built-in defaults, then the ini file, then environment
 * variables, each overriding the one before. A table ties every setting to its key and variable
 * name, so one loop handles them all. The service base URL is checked and normalized once the
 * layers are merged. The result is kept for the whole process, loaded at first use unless it was
 * set beforehand.
 */
#include "app/core/settings.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "app/core/config_directory.h"
#include "app/core/gobject_ptr.h"
#include "app/core/url_policy.h"

namespace vorn::core {
namespace {

constexpr const char* kIniGroup = "vorn_vpn";

// Pairs a Settings member with its two outside names; a new text setting needs a row in kFields to
// become overridable.
struct Field {
    std::string Settings::*member;
    const char* iniKey;
    const char* environmentName;
};

constexpr Field kFields[] = {
    {&Settings::apiBaseUrl, "api_base_url", "VORN_VPN_API_BASE_URL"},
    {&Settings::probeHost, "probe_host", "VORN_VPN_PROBE_HOST"},
    {&Settings::ipEchoUrl, "ip_echo_url", "VORN_VPN_IP_ECHO_URL"},
    {&Settings::telegramUrl, "telegram_url", "VORN_VPN_TELEGRAM_URL"},
};

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

// Returns null when the file does not exist, which callers treat as having no overrides; other
// read or parse failures throw, so a broken file is not silently ignored.
KeyFilePtr readIniFile(const std::filesystem::path& path) {
    KeyFilePtr file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
        // Keeps the error alive until its message has been copied into the exception.
        GErrorPtr owned(error);
        if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
            return nullptr;
        }
        throw SettingsError("Cannot read the settings file " + path.string() + ": " +
                            error->message);
    }
    return file;
}

// A missing file, group or key and an empty value all count as not set, so the earlier layer
// stays.
std::optional<std::string> iniValue(GKeyFile* file, const char* key) {
    if (file == nullptr) {
        return std::nullopt;
    }
    GCharPtr value(g_key_file_get_string(file, kIniGroup, key, nullptr));
    if (!value || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value.get());
}

// Plain http would carry tokens and passwords readable on the way; it is accepted only for a
// loopback host, where the traffic never leaves the machine (tests, a local demo service).
std::string checkedBaseUrl(std::string url, const std::string& source) {
    GError* error = nullptr;
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
    if (parsed == nullptr) {
        GErrorPtr owned(error);
        throw SettingsError("The service base URL from " + source + " is not a valid URL (" +
                            error->message + "): " + url);
    }
    // Scheme and host belong to the parsed URI, so both are copied before it is released.
    std::string scheme = g_uri_get_scheme(parsed);
    const char* hostText = g_uri_get_host(parsed);
    std::string host = hostText != nullptr ? hostText : "";
    g_uri_unref(parsed);

    if (host.empty()) {
        throw SettingsError("The service base URL from " + source + " has no host: " + url);
    }
    bool https = g_ascii_strcasecmp(scheme.c_str(), "https") == 0;
    bool loopbackHttp = g_ascii_strcasecmp(scheme.c_str(), "http") == 0 && isLoopbackHost(host);
    if (!https && !loopbackHttp) {
        throw SettingsError("The service base URL from " + source +
                            " must start with https:// (http:// is accepted only for a loopback "
                            "host such as 127.0.0.1, ::1 or localhost): " +
                            url);
    }
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

std::optional<Settings>& settingsOfThisRun() {
    static std::optional<Settings> settings;
    return settings;
}

}  // namespace

Settings defaultSettings() {
    return Settings{
        // A reserved name: a build that was never configured cannot send credentials to a
        // stranger's server.
        .apiBaseUrl = "https://api.vorn-vpn.example",
        .probeHost = "example.com",
        .ipEchoUrl = "https://api.ipify.org",
        .telegramUrl = "https://t.me/vorn_vpn",
    };
}

Settings loadSettings(const SettingsSources& sources) {
    Settings settings = defaultSettings();
    std::string baseUrlSource = "the built-in default";
    KeyFilePtr ini = readIniFile(sources.iniFile);
    for (const Field& field : kFields) {
        // Stays empty when neither layer sets the field; otherwise it names the last layer that
        // did, for use in error messages.
        std::string source;
        if (auto value = iniValue(ini.get(), field.iniKey)) {
            settings.*field.member = *value;
            source = sources.iniFile.string() + " (" + field.iniKey + ")";
        }
        if (sources.environment) {
            auto value = sources.environment(field.environmentName);
            // An empty variable does not erase the value from the file or the default.
            if (value && !value->empty()) {
                settings.*field.member = *value;
                source = std::string("the environment variable ") + field.environmentName;
            }
        }
        if (field.member == &Settings::apiBaseUrl && !source.empty()) {
            baseUrlSource = source;
        }
    }
    // Only the merged value is checked: a bad URL in the file raises no error when the environment
    // replaces it.
    settings.apiBaseUrl = checkedBaseUrl(settings.apiBaseUrl, baseUrlSource);
    return settings;
}

SettingsSources userSettingsSources() {
    return SettingsSources{
        .iniFile = appConfigDirectory() / "settings.ini",
        .environment = [](const char* name) -> std::optional<std::string> {
            const char* value = g_getenv(name);
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        },
    };
}

// If loading throws, the stored value stays empty and the next call tries again.
const Settings& appSettings() {
    auto& settings = settingsOfThisRun();
    if (!settings) {
        settings = loadSettings(userSettingsSources());
    }
    return *settings;
}

// Called before the first appSettings(), this keeps the file and environment from being read at
// all.
void setAppSettings(Settings settings) {
    settingsOfThisRun() = std::move(settings);
}

}  // namespace vorn::core
