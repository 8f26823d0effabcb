// The built program (vorn_vpn) as the desktop runs it, under Xvfb in a private D-Bus session:
// closed with a window manager's close request, started with --hidden as the autostart entry
// does, with and without a StatusNotifierWatcher (python-dbusmock) that has a host. Closing
// keeps the process only where its icon can be seen: never an invisible process.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/preferences_store.h"
#include "app/providers/auth_provider.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/x11_windows.h"
#include "tests/ui/desktop/status_item.h"

namespace {

using namespace std::chrono_literals;
using test_support::DbusMock;

constexpr char kMainWindowTitle[] = "vorn_vpn";

// Waits (polling, real time) until `done` holds or `limit` has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) {
            return true;
        }
        g_usleep(50000);
    }
    return done();
}

// One run of the program, ended (SIGTERM) with this object unless it ended by itself.
class Program {
  public:
    explicit Program(std::vector<std::string> arguments) {
        g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
        g_autofree gchar* dir = g_path_get_dirname(self);
        workdir_ = g_dir_make_tmp("vorn-desktop-XXXXXX", nullptr);
        std::vector<std::string> all = {std::string(dir) + "/vorn_vpn"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        started_ = g_spawn_async(workdir_, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                 nullptr, &pid_, nullptr) != FALSE;
    }
    ~Program() {
        if (started_ && !ended()) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (workdir_ != nullptr) {
            std::error_code ignored;
            std::filesystem::remove_all(workdir_, ignored);
            g_free(workdir_);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return started_; }
    int pid() const { return pid_; }
    // The main window (the access-code offer of a first start may stand beside it).
    int viewableWindows() const { return ViewableWindowsTitled(pid_, kMainWindowTitle); }
    int closeWindow() const { return CloseWindowsTitled(pid_, kMainWindowTitle); }
    int viewableWindowsTitled(const std::string& title) const {
        return ViewableWindowsTitled(pid_, title);
    }
    // Reaps the process once it has ended; the exit status is kept.
    bool ended() {
        if (!ended_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return ended_;
    }
    int status() const { return status_; }

  private:
    gchar* workdir_ = nullptr;
    GPid pid_ = 0;
    bool started_ = false;
    bool ended_ = false;
    int status_ = -1;
};

std::unique_ptr<DbusMock> Watcher(bool host) {
    return std::make_unique<DbusMock>(DbusMock::ourTemplate("status_notifier_watcher"),
                                      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                      host ? R"({"host": true})" : R"({"host": false})");
}

// The access-code offer of a first start was answered before: its modal dialog would hold back
// the main window's close request, as GTK holds back input to a window under a modal dialog.
class DesktopHost : public ::testing::Test {
  protected:
    void SetUp() override { offerAnswered(true); }

    static void offerAnswered(bool answered) {
        vorn::platform::PreferencesStore(vorn::platform::PreferencesStore::defaultFile())
            .setBool(vorn::AuthProvider::kCodePromptShownKey, answered);
    }
};

bool ItemRegistered(const DbusMock& watcher) {
    return !watcher.calls("RegisterStatusNotifierItem").empty();
}

TEST_F(DesktopHost, WithoutATrayClosingTheWindowEndsTheProgram) {
    for (bool watcherWithoutHost : {false, true}) {
        SCOPED_TRACE(watcherWithoutHost ? "a watcher without a host" : "no watcher");
        std::unique_ptr<DbusMock> watcher = watcherWithoutHost ? Watcher(false) : nullptr;
        Program program({});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(WaitFor([&] { return program.viewableWindows() == 1; }, 20s));
        if (watcher) {
            ASSERT_TRUE(WaitFor([&] { return ItemRegistered(*watcher); }, 10s));
        }
        // The app's desktop part is up once the item has been offered; give it a moment more
        // where there is no watcher to register with.
        g_usleep(1000000);
        ASSERT_EQ(program.closeWindow(), 1);
        EXPECT_TRUE(WaitFor([&] { return program.ended(); }, 15s)) << "an invisible process";
        EXPECT_EQ(program.status(), 0);
    }
}

TEST_F(DesktopHost, WithATrayClosingKeepsTheProgramInItsIconAndALaunchShowsTheWindow) {
    const std::unique_ptr<DbusMock> watcher = Watcher(true);
    ASSERT_TRUE(watcher->ok());
    Program program({});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(WaitFor([&] { return program.viewableWindows() == 1; }, 20s));
    ASSERT_TRUE(WaitFor([&] { return ItemRegistered(*watcher); }, 10s));
    g_usleep(500000);
    ASSERT_EQ(program.closeWindow(), 1);
    ASSERT_TRUE(WaitFor([&] { return program.viewableWindows() == 0; }, 10s));
    g_usleep(1500000);
    EXPECT_FALSE(program.ended()) << "closing quit although the tray shows the icon";

    // A second launch hands over to the first, which shows its window again.
    Program second({});
    ASSERT_TRUE(second.started());
    EXPECT_TRUE(WaitFor([&] { return second.ended(); }, 20s));
    EXPECT_EQ(second.status(), 0);
    EXPECT_TRUE(WaitFor([&] { return program.viewableWindows() == 1; }, 10s));
}

TEST_F(DesktopHost, AHiddenStartStaysInTheIconWhereATrayShowsItAndIsShownWhereNone) {
    {
        const std::unique_ptr<DbusMock> watcher = Watcher(true);
        ASSERT_TRUE(watcher->ok());
        Program program({"--hidden"});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(WaitFor([&] { return ItemRegistered(*watcher); }, 20s));
        // Longer than the wait for the icon before a window is shown after all.
        g_usleep(5000000);
        EXPECT_EQ(program.viewableWindows(), 0);
        EXPECT_FALSE(program.ended());

        // The autostart once more, while the program runs: it changes nothing.
        Program again({"--hidden"});
        ASSERT_TRUE(again.started());
        EXPECT_TRUE(WaitFor([&] { return again.ended(); }, 20s));
        EXPECT_EQ(again.status(), 0);
        g_usleep(500000);
        EXPECT_EQ(program.viewableWindows(), 0);

        // The icon's menu, as the panel uses it: Show window, then Quit.
        const desktop_test::StatusItem item(desktop_test::busNameOfProcess(program.pid()));
        EXPECT_EQ(item.text("IconName"), "network-vpn-disconnected-symbolic");
        ASSERT_TRUE(item.click("Show window"));
        EXPECT_TRUE(WaitFor([&] { return program.viewableWindows() == 1; }, 10s));
        ASSERT_TRUE(item.click("Quit"));
        EXPECT_TRUE(WaitFor([&] { return program.ended(); }, 15s));
        EXPECT_EQ(program.status(), 0);
    }
    Program program({"--hidden"});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(WaitFor([&] { return program.viewableWindows() == 1; }, 25s))
        << "a hidden start without a tray stayed invisible";
}

// The first start's access-code offer waits for the window: a hidden start opens no dialog
// over nothing.
TEST_F(DesktopHost, AHiddenStartKeepsTheFirstStartsOfferUntilTheWindowIsShown) {
    offerAnswered(false);
    const std::unique_ptr<DbusMock> watcher = Watcher(true);
    ASSERT_TRUE(watcher->ok());
    Program program({"--hidden"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(WaitFor([&] { return ItemRegistered(*watcher); }, 20s));
    g_usleep(5000000);
    EXPECT_EQ(program.viewableWindowsTitled(""), 0);

    Program launch({});
    ASSERT_TRUE(launch.started());
    EXPECT_TRUE(WaitFor([&] { return launch.ended(); }, 20s));
    EXPECT_TRUE(WaitFor([&] { return program.viewableWindows() == 1; }, 10s));
    EXPECT_TRUE(WaitFor([&] { return program.viewableWindowsTitled("Access Code") == 1; }, 10s));
}

}  // namespace
