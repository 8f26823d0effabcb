// Tests settings loading from a settings.ini written into a temporary folder and an environment
// given as a table, checking which source wins for each value and which service base URLs are
// refused, and that the refusal says why and where the value came from.
#include "app/core/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace vorn::core {
namespace {

// Gives each test its own folder and its own environment table, so cases cannot influence each
// other through files or variables.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorn_settings_XXXXXX";
        // mkdtemp fills in the pattern and returns a pointer into that local array, so the name is
        // copied into folder_ before the array goes out of scope.
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before load() can read it. Until a test calls this, settings.ini does not exist.
    void writeIni(const std::string& text) { std::ofstream(iniPath()) << text; }
    std::filesystem::path iniPath() const { return folder_ / "settings.ini"; }

    Settings load() {
        return loadSettings(SettingsSources{
            .iniFile = iniPath(),
            .environment = [this](const char* name) -> std::optional<std::string> {
                // A name missing from the table gives nullopt, while a name with empty text gives
                // an empty string. Keeping the two apart lets a test check how loadSettings treats
                // an empty variable.
                auto found = environment.find(name);
                return found != environment.end() ? std::optional(found->second) : std::nullopt;
            }});
    }

    std::map<std::string, std::string> environment;

  private:
    std::filesystem::path folder_;
};

TEST_F(SettingsTest, WithoutFileOrEnvironmentTheDefaultsHold) {
    // No file was written, so this also shows that a missing settings.ini is not an error, unlike
    // a malformed one.
    Settings settings = load();
    Settings defaults = defaultSettings();
    EXPECT_EQ(settings.apiBaseUrl, defaults.apiBaseUrl);
    EXPECT_EQ(settings.probeHost, defaults.probeHost);
    EXPECT_EQ(settings.ipEchoUrl, defaults.ipEchoUrl);
    EXPECT_EQ(settings.telegramUrl, defaults.telegramUrl);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(settings.apiBaseUrl.rfind("https://", 0), 0u);
}

TEST_F(SettingsTest, EnvironmentBeatsTheFileWhichBeatsTheDefaults) {
    writeIni(
        "[vorn_vpn]\n"
        "api_base_url=https://file.test/\n"
        "probe_host=probe.file.test\n"
        "ip_echo_url=https://echo.file.test\n"
        "telegram_url=https://t.me/file\n");
    // Each key meets a different mix of sources: the API and Telegram URLs are set in both places,
    // the probe host is present but empty here, and the echo URL appears in the file alone.
    environment = {{"VORN_VPN_API_BASE_URL", "https://env.test"},
                   {"VORN_VPN_PROBE_HOST", ""},
                   {"VORN_VPN_TELEGRAM_URL", "https://t.me/env"}};
    Settings settings = load();
    EXPECT_EQ(settings.apiBaseUrl, "https://env.test");
    EXPECT_EQ(settings.probeHost, "probe.file.test") << "an empty variable counts as not set";
    EXPECT_EQ(settings.ipEchoUrl, "https://echo.file.test");
    EXPECT_EQ(settings.telegramUrl, "https://t.me/env");
}

TEST_F(SettingsTest, FileValueLosesItsTrailingSlash) {
    writeIni("[vorn_vpn]\napi_base_url=https://file.test/\n");
    EXPECT_EQ(load().apiBaseUrl, "https://file.test");
}

TEST_F(SettingsTest, UnreadableFileIsReportedWithItsPath) {
    // The line is neither a group header nor a key with a value. The file exists but cannot be
    // parsed, and that must be reported instead of quietly falling back to the defaults.
    writeIni("this is not a key file\n");
    try {
        load();
        FAIL() << "accepted a broken settings file";
    } catch (const SettingsError& error) {
        EXPECT_NE(std::string(error.what()).find(iniPath().string()), std::string::npos);
    }
}

// The URL is placed in the environment unchanged; accepted says whether load() must return or
// throw SettingsError.
struct BaseUrlCase {
    std::string url;
    bool accepted;
};

class BaseUrlRule : public SettingsTest, public ::testing::WithParamInterface<BaseUrlCase> {};

TEST_P(BaseUrlRule, HttpsEverywhereAndPlainHttpOnlyOnLoopback) {
    environment = {{"VORN_VPN_API_BASE_URL", GetParam().url}};
    if (GetParam().accepted) {
        EXPECT_NO_THROW(load());
        // Without this return an accepted URL would go on to the refusal check below and fail
        // there.
        return;
    }
    try {
        load();
        FAIL() << "accepted " << GetParam().url;
    } catch (const SettingsError& error) {
        std::string message = error.what();
        // The value came from the environment, so the message must name the variable as well as
        // the refused URL.
        EXPECT_NE(message.find("VORN_VPN_API_BASE_URL"), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().url), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, BaseUrlRule,
    ::testing::Values(
        BaseUrlCase{"https://vpn.test", true}, BaseUrlCase{"HTTPS://vpn.test:8443/base", true},
        BaseUrlCase{"http://127.0.0.1:8080", true}, BaseUrlCase{"http://127.10.0.3", true},
        BaseUrlCase{"http://[::1]:9000", true}, BaseUrlCase{"http://localhost:9000", true},
        BaseUrlCase{"http://vpn.test", false}, BaseUrlCase{"http://192.0.2.10", false},
        BaseUrlCase{"http://localhost.vpn.test", false}, BaseUrlCase{"ftp://vpn.test", false},
        BaseUrlCase{"vpn.test", false}, BaseUrlCase{"https://", false}));

TEST_F(SettingsTest, RefusalExplainsTheHttpsRule) {
    writeIni("[vorn_vpn]\napi_base_url=http://vpn.test\n");
    try {
        load();
        FAIL() << "accepted plain http";
    } catch (const SettingsError& error) {
        std::string message = error.what();
        EXPECT_NE(message.find("https://"), std::string::npos) << message;
        EXPECT_NE(message.find("loopback"), std::string::npos) << message;
        // Here the value came from the file, so the message points to its path where the
        // environment case names a variable.
        EXPECT_NE(message.find(iniPath().string()), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace vorn::core
