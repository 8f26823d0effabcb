// The desktop session's adapters on real files and a private session bus: the autostart entry
// (written, read back by GLib as the session reads it, checked by desktop-file-validate, and
// removed), the start-at-login and connect-at-login choices, the kernel's route tables for
// connect at login, and whether a StatusNotifierWatcher with a host is there
// (python-dbusmock).
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/platform/autostart_entry.h"
#include "app/platform/default_route.h"
#include "app/platform/preferences_store.h"
#include "app/platform/status_notifier_hosts.h"
#include "app/providers/desktop_settings.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/temp_folder.h"

namespace vorn::platform {
namespace {

// A file that is missing or cannot be read gives an empty string, so a test that searches the text
// fails on its expectation instead of crashing.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a session gives to exec(): the Exec value with the key file's escapes undone, then its
// quoting and "%%" read as GLib's launcher reads them.
std::vector<std::string> commandLineOf(const std::filesystem::path& entry) {
    // Any step that fails, from loading the file to reading Exec or parsing it, leaves the list
    // empty, so the caller's comparison with the expected words fails. The GLib objects are freed
    // by hand on each path, because nothing here owns them.
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> words;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        // This call undoes the key file's backslash escapes and g_shell_parse_argv then undoes the
        // shell-style quoting. The order matters: the escapes wrap the already quoted text. A
        // missing key gives null, which the next check catches and g_free accepts.
        gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP,
                                            G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
        gchar** argv = nullptr;
        if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            for (gchar** word = argv; *word != nullptr; ++word) {
                std::string text = *word;
                // The search resumes one past the percent sign just written, so that sign is not
                // paired with the one after it. "100%%/x" becomes "100%/x", and "%%%%" becomes
                // "%%", not "%".
                for (std::size_t at = text.find("%%"); at != std::string::npos;
                     at = text.find("%%", at + 1)) {
                    text.replace(at, 2, "%");
                }
                words.push_back(text);
            }
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(file);
    return words;
}

TEST(AutostartEntry, LivesInTheConfigHomeOfTheEnvironment) {
    TempFolder folder;
    // The value is copied into a string because the pointer g_getenv returns may stop being valid
    // once g_setenv changes the variable.
    const std::string before =
        g_getenv("XDG_CONFIG_HOME") != nullptr ? g_getenv("XDG_CONFIG_HOME") : "";
    g_setenv("XDG_CONFIG_HOME", folder.path().c_str(), TRUE);
    EXPECT_EQ(autostartEntryPath(), folder.path() / "autostart" / "vorn-vpn.desktop");
    // The XDG rules accept absolute paths only, so a relative value has to fall back to .config in
    // the home folder rather than resolve against the working directory.
    g_setenv("XDG_CONFIG_HOME", "relative/ignored", TRUE);
    EXPECT_EQ(autostartEntryPath(), std::filesystem::path(g_get_home_dir()) / ".config" /
                                        "autostart" / "vorn-vpn.desktop");
    g_setenv("XDG_CONFIG_HOME", before.c_str(), TRUE);
}

// Paths with spaces, quotes, dollars, backslashes and percent signs reach exec() unchanged:
// nothing in a path can become a field code, a second argument or a shell expansion.
TEST(AutostartEntry, StartsTheSameProgramHiddenWhateverItsPath) {
    for (const char* program :
         {"/usr/bin/vorn_vpn", "/opt/Vorn VPN/vorn_vpn", "/home/a\"b/$HOME/`id`/x\\y/100%/vorn_vpn",
          "/tmp/it's;here/vorn_vpn"}) {
        SCOPED_TRACE(program);
        TempFolder folder;
        // Nothing here creates the autostart folder, so writeAutostartEntry has to make it before
        // it can write the entry.
        const auto entry = folder.path() / "autostart" / "vorn-vpn.desktop";
        writeAutostartEntry(entry, program);
        EXPECT_TRUE(autostartEntryEnabled(entry));
        EXPECT_EQ(commandLineOf(entry), (std::vector<std::string>{program, "--hidden"}));
        struct stat info {};
        ASSERT_EQ(stat(entry.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions:
        // the owner may write, everyone may read, and nobody may execute.
        EXPECT_EQ(info.st_mode & 0777, 0644u);
    }
}

TEST(AutostartEntry, IsAValidDesktopEntryThatTheSessionStarts) {
    TempFolder folder;
    const auto entry = folder.path() / "vorn-vpn.desktop";
    writeAutostartEntry(entry, "/usr/bin/vorn_vpn");
    const std::string text = readFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(text.find("Type=Application"), std::string::npos);
    EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true"), std::string::npos);
    // The quotes keep the path one shell word. A validator that is not installed also gives a
    // non-zero status, so the test fails rather than passing unchecked, and the entry's text is
    // printed with the failure.
    const std::string validate = "desktop-file-validate '" + entry.string() + "'";
    EXPECT_EQ(std::system(validate.c_str()), 0) << text;
}

TEST(AutostartEntry, IsRemovedAndAnEntrySwitchedOffByTheSessionCountsAsOff) {
    TempFolder folder;
    const auto entry = folder.path() / "autostart" / "vorn-vpn.desktop";
    EXPECT_FALSE(autostartEntryEnabled(entry));
    EXPECT_NO_THROW(removeAutostartEntry(entry)) << "an absent entry is fine";
    writeAutostartEntry(entry, "/usr/bin/vorn_vpn");
    removeAutostartEntry(entry);
    EXPECT_FALSE(std::filesystem::exists(entry));

    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // entry is read. The later write truncates the file, so its broken text replaces this one
    // completely.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=vorn_vpn --hidden\n"
                            "Hidden=true\n";
    EXPECT_FALSE(autostartEntryEnabled(entry));
    std::ofstream(entry) << "not a key file\x01";
    EXPECT_FALSE(autostartEntryEnabled(entry));
}

TEST(AutostartEntry, AFolderThatCannotBeMadeIsReported) {
    TempFolder folder;
    // A regular file already holds the folder's name, so creating the folder fails whatever rights
    // the test runs with; removing write permission would not stop root.
    std::ofstream(folder.path() / "autostart") << "a file where the folder should be";
    EXPECT_THROW(writeAutostartEntry(folder.path() / "autostart" / "vorn-vpn.desktop", "/x"),
                 std::runtime_error);
}

TEST(DesktopSettings, BothChoicesAreOffUntilTurnedOnAndEachIsKeptWhereItBelongs) {
    TempFolder folder;
    PreferencesStore store(folder.path() / "preferences.json");
    const auto entry = folder.path() / "autostart" / "vorn-vpn.desktop";
    DesktopSettings settings(store, entry, "/usr/bin/vorn_vpn");
    EXPECT_EQ(settings.load(), DesktopChoice{});

    settings.save({true, true});
    EXPECT_TRUE(autostartEntryEnabled(entry));
    EXPECT_EQ(store.getBool(kConnectAtLoginSetting.key), true);
    EXPECT_EQ(settings.load(), (DesktopChoice{true, true}));

    // Turning off only the first choice shows the two are independent: the entry file goes, while
    // the stored connect choice stays on.
    settings.save({false, true});
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(settings.load(), (DesktopChoice{false, true}));

    store.setString(kConnectAtLoginSetting.key, "yes");
    EXPECT_FALSE(settings.load().connectAtLogin) << "a value of another kind reads as off";
}

TEST(DefaultRoute, IsFoundInEitherTableButNotOnLoopbackOrAsARejectingRoute) {
    const std::string ipv4Header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string ipv4Default =
        "eth0\t00000000\t0102000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const std::string ipv4Subnet = "eth0\t0002000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    // An IPv6 address is 32 hexadecimal digits without colons, so this is the all-zero address;
    // with prefix length 00 it means every destination.
    const std::string zero(32, '0');
    const std::string ipv6Default = zero + " 00 " + zero + " 00 fe800000000000000000000000000001 " +
                                    "00000400 00000001 00000000 00450003     eth0\n";
    // This one also has an all-zero destination with prefix 00, so the destination alone cannot
    // decide. It differs in its interface, lo, and in its flags: 00200200 has the reject bit 0200
    // set and the up bit 0001 clear.
    const std::string ipv6Unreachable =
        zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200       lo\n";
    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        bool found;
    };
    for (const Case& c : {
             // In the first two cases the default comes after a line that must not count, so the
             // reader has to go on past the first route. The down case changes only the flags,
             // from 0003 to 0002, which clears the up bit.
             Case{"IPv4 default", ipv4Header + ipv4Subnet + ipv4Default, ipv6Unreachable, true},
             Case{"IPv6 default only", ipv4Header + ipv4Subnet, ipv6Unreachable + ipv6Default,
                  true},
             Case{"a subnet and the loopback's unreachable default", ipv4Header + ipv4Subnet,
                  ipv6Unreachable, false},
             Case{"a default route that is down",
                  ipv4Header + "eth0\t00000000\t0102000A\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", "",
                  false},
             Case{"garbage", "headline\neth0 zz yy qq\n", "", false},
         }) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::ofstream(folder.path() / "route") << c.ipv4;
        std::ofstream(folder.path() / "ipv6_route") << c.ipv6;
        EXPECT_EQ(hasDefaultRoute(folder.path() / "route", folder.path() / "ipv6_route"), c.found);
    }
    TempFolder empty;
    // Missing tables mean no default route; they are not an error.
    EXPECT_FALSE(hasDefaultRoute(empty.path() / "missing", empty.path() / "missing6"));
}

TEST(StatusNotifierHosts, FollowTheWatcherAndItsHost) {
    {
        StatusNotifierHosts hosts;
        // Waiting for the answer first makes the false below a finding about the bus, not a value
        // read before any reply came.
        ASSERT_TRUE(test_service::runLoopUntil([&] { return hosts.answered().value(); }));
        EXPECT_FALSE(hosts.present().value()) << "no watcher on the bus";
    }
    for (bool host : {false, true}) {
        SCOPED_TRACE(host ? "with a host" : "without a host");
        // The mock is on the bus before the reader is built, so this covers a watcher that is
        // already running, with and without a host.
        test_support::DbusMock watcher(
            test_support::DbusMock::ourTemplate("status_notifier_watcher"),
            StatusNotifierHosts::kWatcherName, StatusNotifierHosts::kWatcherPath,
            host ? R"({"host": true})" : R"({"host": false})");
        ASSERT_TRUE(watcher.ok());
        StatusNotifierHosts hosts;
        ASSERT_TRUE(test_service::runLoopUntil([&] { return hosts.answered().value(); }));
        EXPECT_EQ(hosts.present().value(), host);
        watcher.stop();
        // With a host, the value has to turn from true to false once the watcher leaves the bus.
        // Without one it is false already, so the condition holds from the start.
        EXPECT_TRUE(test_service::runLoopUntil([&] { return !hosts.present().value(); }));
    }
}

}  // namespace
}  // namespace vorn::platform
