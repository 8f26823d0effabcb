// Tests the host settings' layers with a real settings.ini in a temporary XDG_CONFIG_HOME and
// real environment variables: default, then file, then environment; unusable values are skipped.
#include <gtest/gtest.h>

#include "host/host_settings.h"
#include "tests/support/engine_fixture.h"

namespace {

// Each test runs against a private config folder, so the settings of the person running it can
// neither leak in nor be changed. The constructor points XDG_CONFIG_HOME there before a test body
// runs, and the bodies then alternate between changing one layer and calling LoadHostSettings
// again, which must pick up the change within the same process.
class HostSettingsTest : public ::testing::Test {
  protected:
    HostSettingsTest() {
        gchar* dir = g_dir_make_tmp("vorn-settings-XXXXXX", nullptr);
        root = dir;
        g_free(dir);
        g_setenv("XDG_CONFIG_HOME", root.c_str(), TRUE);
        // A value inherited from the shell would hide the default and the file, so the tests start
        // without one.
        g_unsetenv("VORN_VPN_IP_ECHO_URL");
    }
    ~HostSettingsTest() override {
        g_autofree gchar* command = g_strdup_printf("rm -rf '%s'", root.c_str());
        EXPECT_EQ(std::system(command), 0);
        g_unsetenv("VORN_VPN_IP_ECHO_URL");
    }

    void WriteIni(const std::string& text) const {
        engine_test::WriteFile(root + "/vorn_vpn/settings.ini", text);
    }

    std::string root;
};

TEST_F(HostSettingsTest, EachLayerOverridesTheOneBelow) {
    EXPECT_EQ(LoadHostSettings().ip_echo_url, kDefaultIpEchoUrl);

    WriteIni("[vorn_vpn]\nip_echo_url=http://198.51.100.80:8080/ip\n");
    EXPECT_EQ(LoadHostSettings().ip_echo_url, "http://198.51.100.80:8080/ip");

    g_setenv("VORN_VPN_IP_ECHO_URL", "https://echo.example.net/", TRUE);
    EXPECT_EQ(LoadHostSettings().ip_echo_url, "https://echo.example.net/");
}

TEST_F(HostSettingsTest, UnusableValuesLeaveTheLayerBelow) {
    WriteIni("[vorn_vpn]\nip_echo_url=--config=/etc/passwd\n");
    EXPECT_EQ(LoadHostSettings().ip_echo_url, kDefaultIpEchoUrl);

    WriteIni("[vorn_vpn]\nip_echo_url=http://192.0.2.10/\n");
    for (const char* value : {"", "ftp://192.0.2.1/", "-K/tmp/x", "not a url"}) {
        g_setenv("VORN_VPN_IP_ECHO_URL", value, TRUE);
        EXPECT_EQ(LoadHostSettings().ip_echo_url, "http://192.0.2.10/") << value;
    }

    WriteIni("this is not a key file");
    // The loop left its last value set; clearing it makes the unreadable file the one layer under
    // test.
    g_unsetenv("VORN_VPN_IP_ECHO_URL");
    EXPECT_EQ(LoadHostSettings().ip_echo_url, kDefaultIpEchoUrl);
}

}  // namespace
