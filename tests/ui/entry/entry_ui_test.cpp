// Tests the entry point of the built libapp.so the way the host calls it: once, with a window
// of the host's and a messenger carrying the secure-storage plug-in, the REST test service as
// the base URL from the environment. It checks what the entry puts together, through what the
// window shows and what the app logs: the shell reaches the main page without a warning of the
// toolkit, and the error hooks are in place (a failing gtkmm handler is logged and the app goes
// on).
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <stdexcept>
#include <string>

#include "app/ui/connection/vpn_home_page.h"
#include "app/ui/startup/app_shell.h"
#include "app/ui/startup/root_decider.h"
#include "app/utils/testing/log_capture.h"
#include "embedder/app_entry_point.h"
#include "tests/support/fake_desktop_portal.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/secure_storage_messenger.h"
#include "tests/support/test_service.h"

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui {
namespace {

using test_service::runLoopUntil;

TEST(AppEntry, BuildsTheShellWithItsHooksAndReachesTheMainPage) {
    // No real desktop portal is activated on the private bus for the theme's light or dark.
    theme::testing::FakeDesktopPortal portal(0);
    test_service::TestService service;
    g_setenv("VORN_VPN_API_BASE_URL", service.baseUrl().c_str(), TRUE);
    g_setenv("VORN_VPN_PROBE_HOST", "localhost", TRUE);
    testing::LogCapture log;
    embedder::Messenger messenger = test_support::messengerWithSecureStorage();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 760);

    vorn_app_main(nullptr, GTK_CONTAINER(window), &messenger);
    gtk_widget_show(window);

    auto* shell = dynamic_cast<AppShell*>(Glib::wrap(gtk_bin_get_child(GTK_BIN(window))));
    ASSERT_NE(shell, nullptr);
    auto& root = dynamic_cast<RootDecider&>(shell->navigation().root());
    ASSERT_TRUE(runLoopUntil([&] { return root.initialized(); }));
    auto* page = dynamic_cast<VpnHomePage*>(root.mainPage());
    ASSERT_NE(page, nullptr);
    // The shell ran the app's start-up to its end.
    ASSERT_TRUE(runLoopUntil([&] { return page->started(); }));
    // A clean start: GTK, GDK and libhandy warned of nothing (the hooks log what they say).
    EXPECT_FALSE(log.contains("FRAMEWORK_ERROR: ")) << "a toolkit warning at start-up";

    Gtk::Button failing("Connect");
    failing.signal_clicked().connect([] { throw std::runtime_error("handler failed"); });
    failing.clicked();
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("PLATFORM_UNCAUGHT_ERROR: "); }));
    EXPECT_TRUE(root.initialized());
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace vorn::ui
