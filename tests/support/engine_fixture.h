// A private world for the engine: every path it uses lies in a fresh temporary directory, and
// xray, the route helper, ip and curl are small shell scripts the test writes there. Nothing
// here needs root or touches the machine's routes.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "host/v2ray_engine_linux.h"

namespace engine_test {

// Xray configurations shaped like the app's: the inbound's address list comes before "vnext".
inline std::string ConfigFor(const std::string& host) {
    return R"({"log":{"loglevel":"debug"},"inbounds":[{"tag":"tun-in","settings":{"name":"vorn_vpn0",)"
           R"("address":["172.19.0.1/30"]}}],"outbounds":[{"tag":"proxy","protocol":"vless",)"
           R"("settings":{"vnext":[{"address":")" +
           host + R"(","port":443,"users":[{"id":"client-id","encryption":"none"}]}]}}]})";
}

inline std::string ReadFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
        return {};
    }
    std::string text(contents, length);
    g_free(contents);
    return text;
}

inline void WriteFile(const std::string& path, const std::string& contents) {
    g_autofree gchar* dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0755);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), contents.data(),
                                    static_cast<gssize>(contents.size()), nullptr));
}

inline mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class EngineWorld : public ::testing::Test {
  protected:
    EngineWorld() {
        gchar* dir = g_dir_make_tmp("vorn-engine-XXXXXX", nullptr);
        root = dir;
        g_free(dir);
        g_mkdir(Path("bin").c_str(), 0755);
        g_mkdir(Path("tools").c_str(), 0755);

        options.paths.xray_install_path = Path("opt/xray");
        options.paths.executable_dir = Path("bin");
        options.paths.helper_install_path = Path("libexec/helper");
        options.paths.runtime_config_path = Path("xray_config_runtime.json");
        options.paths.engine_log_path = Path("engine.log");
        options.paths.xray_error_log_path = Path("xray_runtime_error.log");
        options.paths.helper_log_path = Path("helper_runtime.log");
        options.paths.tunnel_address_path = Path("tunnel_address.txt");
        options.paths.engine_record_path = Path("engine_record.txt");
        options.paths.tun_sysfs_path = Path("sys-class-net-vorn_vpn0");
        options.paths.route_state_path = Path("run/route_state.txt");
        options.paths.resolv_conf_path = Path("etc/resolv.conf");
        // A link that always exists stands for xray's interface; tests that want it missing
        // name one that never will.
        options.paths.tun_interface = "lo";
        options.waits.tun_wait_ms = 20;
        options.ip_echo_url = "http://198.51.100.80/ip";

        saved_path = g_getenv("PATH");
        g_setenv("PATH", (Path("tools") + ":" + saved_path).c_str(), TRUE);
    }

    ~EngineWorld() override {
        g_setenv("PATH", saved_path.c_str(), TRUE);
        // Xray children the engine deliberately left uncollected.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        g_autofree gchar* command = g_strdup_printf("rm -rf '%s'", root.c_str());
        EXPECT_EQ(std::system(command), 0);
    }

    std::string Path(const std::string& name) const { return root + "/" + name; }

    void Script(const std::string& path, const std::string& body) const {
        WriteFile(path, "#!/bin/sh\n" + body + "\n");
        g_chmod(path.c_str(), 0755);
    }

    // xray in the fallback location beside the "executable"; it records its arguments.
    void FakeXray(const std::string& body) const {
        Script(Path("bin/xray"), "echo \"$@\" > '" + Path("xray.args") + "'\n" + body);
    }
    void XrayThatRuns() const { FakeXray("echo 'xray core started'\nexec /bin/sleep 60"); }

    // The installed helper; every run appends its arguments ("<verb> <host> <options>...") as
    // one line to helper.calls.
    void FakeHelper(int exit_code, const std::string& extra = "") const {
        Script(Path("libexec/helper"), "echo \"$*\" >> '" + Path("helper.calls") +
                                           "'\necho helper says hello\n" + extra + "\nexit " +
                                           std::to_string(exit_code));
    }

    // The helper's start records `mode` in the route state as the real one does; `dns-mode`
    // prints `outlook`.
    std::string HelperDnsScript(const std::string& mode, const std::string& outlook = "") const {
        return "case \"$1\" in\n  start) mkdir -p '" + Path("run") + "'; printf 'dns_mode=" + mode +
               "\\n' > '" + options.paths.route_state_path + "';;\n  dns-mode) printf '" + outlook +
               "';;\nesac";
    }

    // `ip link show` (on the PATH the engine was made with): the interface exists when
    // `exit_code` is 0.
    void FakeIp(int exit_code) const {
        Script(Path("tools/ip"),
               "echo \"$@\" >> '" + Path("ip.calls") + "'\nexit " + std::to_string(exit_code));
    }

    // Start succeeds end to end with the fakes: xray keeps running, the interface "exists", the
    // helper succeeds.
    void WorldWhereStartSucceeds() const {
        XrayThatRuns();
        FakeIp(0);
        FakeHelper(0);
        WriteFile(options.paths.tun_sysfs_path, "");
    }

    std::string root;
    std::string saved_path;
    EngineOptions options;
};

}  // namespace engine_test
