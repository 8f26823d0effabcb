// Runs the host application in-process under Xvfb, the way main() does, and inspects its window
// from the main loop: title bar, size, the embedded app, the plug-in and engine channels, and a
// second launch of the program in the same (private) D-Bus session, which hands over to this one.
// With VORN_TEST_WM_NAME set, the test first plays a window manager of that name (the
// _NET_SUPPORTING_WM_CHECK convention) so GDK reports it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "embedder/plugin_channels.h"
#include "embedder/vorn_view.h"
#include "host/my_application.h"
#include "host/v2ray_channel_linux.h"
#include "tests/support/channel_call.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/x11_windows.h"
#include "tests/ui/host/x11_probe.h"

namespace engine_test {
namespace {

// GTK hands over a newly allocated list of borrowed widgets, so the list is freed and the children
// are left alone.
bool HasChildren(GtkWidget* container) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    bool any = children != nullptr;
    g_list_free(children);
    return any;
}

// Gives null both before the first window exists and when there is more than one. The list belongs
// to the application and must not be freed here.
GtkWindow* OnlyWindow(GApplication* application) {
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(application));
    return g_list_length(windows) == 1 ? GTK_WINDOW(windows->data) : nullptr;
}

// What the test saw while the application ran.
struct Observed {
    bool done = false;
    std::string title;
    bool has_header_bar = false;
    std::string header_title;
    bool close_button = false;
    int default_width = 0;
    int default_height = 0;
    int width = 0;
    int height = 0;
    // The keyboard focus is on none of the window's widgets or on one of the app's.
    bool focus_within_app = false;
    embedder::MethodResponse status;
    embedder::MethodResponse secure_storage;
    embedder::MethodResponse url_opener;
    // "activate" signals of the application: the first launch's, then one per later launch.
    int activations = 0;
    bool second_exited = false;
    int second_status = -1;
    bool second_had_window = false;
    int windows_after_second = 0;
};

// The poll calls this until it holds. Inspect relies on what it has established: exactly one
// window, mapped, whose child is a VornView, so it uses the window and the view without checking
// them again.
bool AppIsUp(GtkWindow* window) {
    if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) {
        return false;
    }
    // The app has built its first page into the view.
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
    return view != nullptr && VORN_IS_VIEW(view) && HasChildren(view);
}

void Inspect(GApplication* application, Observed& seen) {
    GtkWindow* window = OnlyWindow(application);
    seen.title = gtk_window_get_title(window) != nullptr ? gtk_window_get_title(window) : "";
    if (GtkWidget* bar = gtk_window_get_titlebar(window);
        bar != nullptr && GTK_IS_HEADER_BAR(bar)) {
        seen.has_header_bar = true;
        seen.header_title = gtk_header_bar_get_title(GTK_HEADER_BAR(bar));
        seen.close_button = gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(bar));
    }
    gtk_window_get_default_size(window, &seen.default_width, &seen.default_height);
    gtk_window_get_size(window, &seen.width, &seen.height);

    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
    GtkWidget* focus = gtk_window_get_focus(window);
    seen.focus_within_app = focus == nullptr || gtk_widget_is_ancestor(focus, view);

    embedder::Messenger messenger =
        *vorn_engine_get_messenger(vorn_view_get_engine(VORN_VIEW(view)));
    auto codec = std::make_shared<embedder::StandardMethodCodec>();
    embedder::MethodChannel engine(messenger, "v2ray", codec);
    embedder::MethodChannel storage(messenger, embedder::plugins::kSecureStorageChannel, codec);
    embedder::MethodChannel opener(messenger, embedder::plugins::kUrlOpenerChannel, codec);
    seen.status = test_support::CallAndWait(engine, "status");
    seen.secure_storage = test_support::CallAndWait(storage, "read");
    seen.url_opener = test_support::CallAndWait(opener, "openUrl");

    // The application is unique: a second launch in the same session activates this one (which
    // presents its window) and exits without a window of its own.
    const int activations_before = seen.activations;
    g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    g_autofree gchar* dir = g_path_get_dirname(self);
    g_autofree gchar* program = g_build_filename(dir, "vorn_vpn", nullptr);
    g_autofree gchar* workdir = g_dir_make_tmp("vorn-second-XXXXXX", nullptr);
    gchar* argv[] = {program, nullptr};
    GPid second = 0;
    if (g_spawn_async(workdir, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &second,
                      nullptr)) {
        // Bounded only so that a hang cannot outlast the test's own time limit.
        for (int turn = 0; turn < 3000; ++turn) {
            seen.second_had_window |= ViewableWindowsTitled(second, "") > 0;
            if (!seen.second_exited) {
                int status = 0;
                seen.second_exited = waitpid(second, &status, WNOHANG) == second;
                if (seen.second_exited && WIFEXITED(status)) {
                    seen.second_status = WEXITSTATUS(status);
                }
            }
            if (seen.second_exited && seen.activations > activations_before) {
                break;
            }
            // The handover arrives over D-Bus on this main loop.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            g_usleep(10000);
        }
        if (!seen.second_exited) {
            kill(second, SIGTERM);
            waitpid(second, nullptr, 0);
        }
    }
    seen.activations -= activations_before;
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(application));
    seen.windows_after_second = static_cast<int>(g_list_length(windows));
    g_rmdir(workdir);

    seen.done = true;
    gtk_widget_destroy(GTK_WIDGET(window));
}

// The engine sits in a global that the application's channel uses, so it is built before each test
// and dropped after it.
class WindowTest : public EngineWorld {
  protected:
    void SetUp() override { g_v2ray_engine = std::make_unique<V2RayEngineLinux>(options); }
    void TearDown() override { g_v2ray_engine.reset(); }
};

TEST_F(WindowTest, OpensTheWindowWithTheAppAndItsChannels) {
    const char* wm_name = g_getenv("VORN_TEST_WM_NAME");
    std::unique_ptr<FakeWindowManager> window_manager;
    if (wm_name != nullptr) {
        window_manager = std::make_unique<FakeWindowManager>(wm_name);
        ASSERT_TRUE(window_manager->ok());
    }

    MyApplication* application = my_application_new();
    EXPECT_STREQ(g_get_prgname(), "com.quendril.vornvpn");
    EXPECT_STREQ(g_application_get_application_id(G_APPLICATION(application)),
                 "com.quendril.vornvpn");
    EXPECT_EQ(g_application_get_flags(G_APPLICATION(application)), G_APPLICATION_DEFAULT_FLAGS);

    Observed seen;
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         ++static_cast<Observed*>(data)->activations;
                     }),
                     &seen);
    struct Poll {
        GApplication* application;
        Observed* seen;
    } poll{G_APPLICATION(application), &seen};
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* state = static_cast<Poll*>(data);
            if (!AppIsUp(OnlyWindow(state->application))) {
                return G_SOURCE_CONTINUE;
            }
            Inspect(state->application, *state->seen);
            return G_SOURCE_REMOVE;
        },
        &poll);

    char program[] = "vorn_vpn";
    char argument[] = "--some-app-flag";
    char* argv[] = {program, argument, nullptr};
    int status = g_application_run(G_APPLICATION(application), 2, argv);
    g_object_unref(application);

    EXPECT_EQ(status, 0);
    ASSERT_TRUE(seen.done);
    if (g_strcmp0(wm_name, "GNOME Shell") == 0) {
        EXPECT_TRUE(seen.has_header_bar);
        EXPECT_EQ(seen.header_title, "vorn_vpn");
        EXPECT_TRUE(seen.close_button);
    } else {
        EXPECT_FALSE(seen.has_header_bar);
        EXPECT_EQ(seen.title, "vorn_vpn");
    }
    EXPECT_EQ(seen.default_width, 1280);
    EXPECT_EQ(seen.default_height, 720);
    EXPECT_EQ(seen.width, 1280);
    EXPECT_EQ(seen.height, 720);
    EXPECT_TRUE(seen.focus_within_app);

    EXPECT_EQ(test_support::SuccessValue(seen.status), embedder::EncodableValue(false));
    for (const auto* plugin_reply : {&seen.secure_storage, &seen.url_opener}) {
        const auto* error = std::get_if<embedder::MethodError>(plugin_reply);
        ASSERT_NE(error, nullptr) << "plug-in channel not registered";
        EXPECT_EQ(error->code, embedder::plugins::kInvalidArguments);
    }
    EXPECT_TRUE(seen.second_exited) << "the second launch did not end";
    EXPECT_EQ(seen.second_status, 0);
    EXPECT_FALSE(seen.second_had_window);
    EXPECT_EQ(seen.activations, 1) << "the first window was not presented";
    EXPECT_EQ(seen.windows_after_second, 1);
}

}  // namespace
}  // namespace engine_test
