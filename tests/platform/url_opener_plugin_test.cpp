// Tests the URL opener plug-in through its channel with a real GIO launch: a fake "browser"
// (a desktop file and a script in a private XDG tree) records what it was asked to open. The
// private tree is set up before GLib first reads the XDG variables.
#include "embedder/plugins/url_opener_plugin.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "embedder/messenger.h"
#include "embedder/plugin_channels.h"
#include "tests/support/channel_call.h"

using embedder::EncodableMap;
using embedder::EncodableValue;
namespace plugins = embedder::plugins;

namespace {

// The policy test feeds IsOpenableUrl a table of addresses and starts nothing. The fixture below
// goes the whole way: openUrl travels over the channel to the plug-in, GIO picks the handler from
// the private desktop files, and the handler script appends its argument to a file that the test
// reads back. The tree and the environment are set up once for the suite, while the messenger,
// plug-in and channel are new for each test.
TEST(UrlPolicyTest, OnlyHttpsOrLoopbackHttp) {
    const std::pair<const char*, bool> cases[] = {
        {"https://vpn.example.com/checkout?plan=3", true},
        {"HTTPS://Example.COM", true},
        {"http://127.0.0.1:8080/payment-success", true},
        {"http://127.9.9.9/", true},
        {"http://[::1]:8443/", true},
        {"http://localhost/", true},
        {"http://example.com/", false},
        {"http://10.0.0.1/", false},
        {"http://localhost.example.com/", false},
        {"https://", false},
        {"https:///path-only", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& [url, openable] : cases) {
        EXPECT_EQ(plugins::IsOpenableUrl(url), openable) << url;
    }
}

class UrlOpenerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        gchar* dir = g_dir_make_tmp("vorn-opener-XXXXXX", nullptr);
        // The path is copied into the string, so the GLib buffer can be freed at once.
        root_ = dir;
        g_free(dir);
        const std::string apps = root_ + "/data/applications";
        g_mkdir_with_parents(apps.c_str(), 0755);
        g_mkdir_with_parents((root_ + "/config").c_str(), 0755);
        g_mkdir_with_parents((root_ + "/system").c_str(), 0755);

        const std::string browser = root_ + "/browser";
        // The temporary stream closes at the end of the statement, so the script is complete
        // before it is made executable. It appends, so several launches would leave several lines.
        std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << root_ << "/opened'\n";
        g_chmod(browser.c_str(), 0755);
        // GIO replaces %u with the single URL to open, which becomes $1 in the script.
        std::ofstream(apps + "/test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << browser
            << " %u\nMimeType=x-scheme-handler/https;\n";
        // Only https has a browser, so an allowed loopback http link finds none.
        std::ofstream(root_ + "/config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n";

        g_setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), TRUE);
        // The system directories point to an empty folder, so handlers installed on the machine
        // cannot be chosen in place of the fake one.
        g_setenv("XDG_DATA_DIRS", (root_ + "/system").c_str(), TRUE);
        g_setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), TRUE);
        g_setenv("XDG_CONFIG_DIRS", (root_ + "/system").c_str(), TRUE);
    }

    static void TearDownTestSuite() {
        g_autofree gchar* command = g_strdup_printf("rm -rf '%s'", root_.c_str());
        EXPECT_EQ(std::system(command), 0);
    }

    UrlOpenerTest() {
        VornPluginRegistrar* registrar =
            vorn_plugin_registrar_new(plugins::kUrlOpenerPluginName, &messenger, nullptr);
        vorn_url_opener_plugin_register_with_registrar(registrar);
        g_object_unref(registrar);
    }

    // The answer is a plain boolean: false stands both for a refused address and for an allowed
    // one that no application handles.
    EncodableValue Open(const EncodableValue& url) {
        return test_support::SuccessValue(
            test_support::CallAndWait(channel, "openUrl", EncodableMap{{"url", url}}));
    }

    // The browser runs detached; wait until it has written its line.
    static std::string OpenedUrls() {
        const std::string path = root_ + "/opened";
        while (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            g_usleep(20000);
        }
        gchar* text = nullptr;
        g_file_get_contents(path.c_str(), &text, nullptr, nullptr);
        // A failed read leaves the text null, which becomes an empty string here.
        std::string opened = text != nullptr ? text : "";
        g_free(text);
        return opened;
    }

    // Static because the suite-wide set-up and tear-down share one tree across all the tests.
    static inline std::string root_;
    embedder::Messenger messenger;
    embedder::MethodChannel channel{messenger, plugins::kUrlOpenerChannel,
                                    std::make_shared<embedder::StandardMethodCodec>()};
};

TEST_F(UrlOpenerTest, OpensHttpsInTheDefaultBrowserAndRefusesTheRest) {
    EXPECT_EQ(Open("http://example.com/pay"), EncodableValue(false)) << "plain http elsewhere";
    EXPECT_EQ(Open("file:///etc/passwd"), EncodableValue(false));
    EXPECT_EQ(Open("http://127.0.0.1:9/"), EncodableValue(false)) << "allowed, but no browser";
    EXPECT_EQ(Open("https://vpn.example.com/checkout?plan=3"), EncodableValue(true));
    // The exact match on a single line also shows that none of the three earlier addresses had
    // reached the browser.
    EXPECT_EQ(OpenedUrls(), "https://vpn.example.com/checkout?plan=3\n");
}

// A url of the wrong type is an argument error, while an unknown method is reported as not
// implemented even though its arguments are well formed.
TEST_F(UrlOpenerTest, MalformedCallsAreRefused) {
    auto response = test_support::CallAndWait(channel, "openUrl", EncodableMap{{"url", 1}});
    ASSERT_TRUE(std::holds_alternative<embedder::MethodError>(response));
    EXPECT_EQ(std::get<embedder::MethodError>(response).code, plugins::kInvalidArguments);
    EXPECT_TRUE(std::holds_alternative<embedder::MethodNotImplemented>(
        test_support::CallAndWait(channel, "launch", EncodableMap{{"url", "https://x.org"}})));
}

}  // namespace
