// Runs scripts/install-system for real against a temporary root directory with its own
// etc/passwd and etc/group, then checks owners, modes, group membership and the file capability
// on disk. Needs root (chown, setcap), like the setup itself; without it the test fails loudly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/engine_fixture.h"

namespace engine_test {
namespace {

// The status is the raw wait status from g_spawn_sync, not an exit code: a script ending with
// "exit 1" gives 256 on Linux. Compare it only with zero. It stays -1 when the script could not be
// started.
struct ScriptRun {
    int status = -1;
    std::string out;
    std::string err;
};

class InstallSystemTest : public ::testing::Test {
  protected:
    // The planted group file has no vorn-vpn line, so a line found later came from the script.
    // Both programs are tiny shell scripts, enough for checks on contents, owners and modes.
    InstallSystemTest() {
        gchar* dir = g_dir_make_tmp("vorn-install-XXXXXX", nullptr);
        root = dir;
        g_free(dir);
        WriteFile(root + "/etc/passwd",
                  "root:x:0:0:root:/root:/bin/bash\nalice:x:1000:1000::/home/alice:/bin/sh\n");
        WriteFile(root + "/etc/group", "root:x:0:\nalice:x:1000:\n");
        WriteFile(root + "/etc/shadow", "root:*:19000:0:99999:7:::\nalice:*:19000:0:99999:7:::\n");
        WriteFile(root + "/etc/gshadow", "root:*::\nalice:!::\n");
        WriteFile(root + "/src/route_helper", "#!/bin/sh\nexit 0\n");
        WriteFile(root + "/src/xray", "#!/bin/sh\nexit 0\n");
    }

    ~InstallSystemTest() override {
        g_autofree gchar* command = g_strdup_printf("rm -rf '%s'", root.c_str());
        EXPECT_EQ(std::system(command), 0);
    }

    // Runs the script to its end and captures both outputs. A given path replaces PATH for the
    // child only; bash itself is still looked up on the test's own PATH, so a nearly empty one
    // does not stop the script from starting.
    ScriptRun InstallSystem(std::vector<std::string> arguments, const char* path = nullptr) const {
        arguments.insert(arguments.begin(), {"bash", INSTALL_SYSTEM_SCRIPT, "--root", root});
        std::vector<gchar*> argv;
        // The pointers lead into the strings of the vector, so it must not grow or change from
        // here until the child has ended.
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        gchar** env = g_get_environ();
        if (path != nullptr) {
            env = g_environ_setenv(env, "PATH", path, TRUE);
        }
        // A test started through sudo would otherwise pass its caller's name on to the script.
        env = g_environ_unsetenv(env, "SUDO_USER");
        ScriptRun run;
        gchar* out = nullptr;
        gchar* err = nullptr;
        EXPECT_TRUE(g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                 &out, &err, &run.status, nullptr));
        // The outputs stay null when the spawn fails, and a std::string must not be built from
        // null.
        run.out = out != nullptr ? out : "";
        run.err = err != nullptr ? err : "";
        g_free(out);
        g_free(err);
        g_strfreev(env);
        return run;
    }

    // The match includes the colon and must start the line, so a longer name such as "vorn-vpn2"
    // does not count. An empty answer means the group does not exist.
    std::string GroupLine() const {
        for (const auto& line : SplitLines(ReadFile(root + "/etc/group"))) {
            if (line.rfind("vorn-vpn:", 0) == 0) {
                return line;
            }
        }
        return {};
    }

    static std::vector<std::string> SplitLines(const std::string& text) {
        std::vector<std::string> lines;
        gchar** parts = g_strsplit(text.c_str(), "\n", -1);
        for (gchar** part = parts; *part != nullptr; ++part) {
            lines.emplace_back(*part);
        }
        g_strfreev(parts);
        return lines;
    }

    // Returns what getcap prints, which is empty both for a file without capabilities and when
    // getcap cannot run. The check for an absent capability therefore leans on the earlier check
    // that found it.
    std::string Capabilities(const std::string& path) const {
        gchar* out = nullptr;
        gchar* argv[] = {const_cast<gchar*>("getcap"), const_cast<gchar*>(path.c_str()), nullptr};
        g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
                     nullptr, nullptr);
        std::string text = out != nullptr ? out : "";
        g_free(out);
        return text;
    }

    std::string root;
};

TEST_F(InstallSystemTest, InstallsHelperAndXrayForTheGroupAndUninstalls) {
    ASSERT_EQ(geteuid(), 0u) << "the system setup (chown, setcap) can only be tested as root";
    const std::string helper = root + "/usr/local/libexec/vorn_vpn/vorn_vpn-helper";
    const std::string xray = root + "/opt/vorn_vpn/xray";

    for (int round = 0; round < 2; ++round) {  // a second run changes nothing
        ScriptRun run = InstallSystem({"--user", "alice", "--helper", root + "/src/route_helper",
                                       "--xray", root + "/src/xray"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string group = GroupLine();
    gchar** fields = g_strsplit(group.c_str(), ":", -1);
    // A line such as "vorn-vpn:x:998:alice" gives four fields. The assertion guards the indexing
    // below, since a missing group gives an empty line and no fields at all.
    ASSERT_EQ(g_strv_length(fields), 4u) << group;
    const auto gid = static_cast<gid_t>(std::stoul(fields[2]));
    // An exact match after two runs also shows that the second did not add the user again, as in
    // "alice,alice".
    EXPECT_STREQ(fields[3], "alice");
    g_strfreev(fields);

    struct stat info {};
    ASSERT_EQ(stat(helper.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, gid);
    // The mask drops the file type but keeps the setuid bit. 04750 means it runs as its owner,
    // root, can be run by the group and is closed to others.
    EXPECT_EQ(info.st_mode & 07777, 04750u);
    EXPECT_EQ(ReadFile(helper), ReadFile(root + "/src/route_helper"));

    ASSERT_EQ(stat(xray.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, gid);
    // No setuid bit here: xray gets its extra right from the file capability checked next.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_NE(Capabilities(xray).find("cap_net_admin=ep"), std::string::npos) << Capabilities(xray);

    ScriptRun removal = InstallSystem({"--uninstall"});
    ASSERT_EQ(removal.status, 0) << removal.err;
    EXPECT_FALSE(g_file_test(helper.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(GroupLine(), "");
    EXPECT_TRUE(g_file_test(xray.c_str(), G_FILE_TEST_EXISTS)) << "xray is the user's";
    EXPECT_EQ(Capabilities(xray).find("cap_net_admin"), std::string::npos);
}

TEST_F(InstallSystemTest, NamesWhatIsMissingAndChangesNothing) {
    ASSERT_EQ(geteuid(), 0u) << "the system setup can only be tested as root";
    // A PATH with ip but no curl (and none of the setup's own tools).
    const std::string bin = root + "/only-ip";
    g_mkdir_with_parents(bin.c_str(), 0755);
    // Looked up on the test's own PATH, then linked into the folder that will be the script's
    // whole PATH.
    g_autofree gchar* ip = g_find_program_in_path("ip");
    ASSERT_NE(ip, nullptr);
    ASSERT_EQ(symlink(ip, (bin + "/ip").c_str()), 0);

    ScriptRun run =
        InstallSystem({"--user", "alice", "--helper", root + "/src/route_helper"}, bin.c_str());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("not found on the PATH: curl"), std::string::npos) << run.err;
    // The fixture never creates /usr under the root, so its absence shows that the helper's
    // folders were not made either.
    EXPECT_FALSE(g_file_test((root + "/usr").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(GroupLine(), "");

    // This run keeps the normal PATH, so the missing tools of the first run cannot be what stops
    // it.
    ScriptRun no_helper = InstallSystem({"--helper", root + "/src/missing"});
    EXPECT_NE(no_helper.status, 0);
    EXPECT_NE(no_helper.err.find("route helper not found"), std::string::npos) << no_helper.err;
    EXPECT_EQ(GroupLine(), "");
}

}  // namespace
}  // namespace engine_test
