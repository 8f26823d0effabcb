// The screenshot gallery: the whole program, in-process under Xvfb against the demo service,
// walked through every screen in one language and theme as a user would walk it: the access-code
// dialog, the main page and drawer signed out, the sign-in tabs, sign-up and the password reset
// dialog, a sign-in with the administrator's code, then the main page and drawer signed in, the
// account page, the subscription screen, the admin console's tabs and a form dialog over one,
// the settings (an empty list) and the servers page. Every screen is checked as it is saved: no
// page's column wider than its cap in the 1280 px window, no dialog narrower than its content. Each
// screen is saved as OUT/gallery/LANGUAGE/THEME/<screen>.png; OUT/gallery/screens.txt lists the
// screens in the order they were walked.
//
//   screen_gallery LANGUAGE light|dark OUT
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/testing/run_task.h"
#include "app/providers/diagnostics_report.h"
#include "app/theme/gtk_locale.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"
#include "app/utils/app_logger.h"
#include "demo_service/demo_service.h"
#include "host/my_application.h"
#include "host/v2ray_channel_linux.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/fake_desktop_portal.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot.h"
#include "tests/ui/gallery/gallery_controls.h"

namespace {

using gallery::press;
using gallery::typeInto;
using gallery::waitForShowing;
using gallery::waitUntilSettled;
using vorn::ui::kit::texts;

struct Look {
    std::string language;
    std::string theme;
    std::filesystem::path out;
};
Look g_look;

// The demo seed's administrator, who sees every screen.
constexpr const char* kAdministratorCode = "730264";
// The demo seed's server that answers; it is chosen as the fastest.
constexpr const char* kAnsweringServer = "Demo Local";
// The window as the host opens it, and as narrow as a phone-sized window.
constexpr int kWideWidth = 1280;
constexpr int kNarrowWidth = 480;
constexpr int kHeight = 720;

class ScreenGallery : public engine_test::EngineWorld {
  public:
    void SetUp() override {
        // xray and a root-owned helper: as root (the test run) the machine counts as set up and
        // the main page shows no setup notice; another user's gallery shows the notice that user
        // would see.
        Script(options.paths.xray_install_path, "exec /bin/sleep 60");
        FakeHelper(0);
        g_setenv("VORN_VPN_API_BASE_URL", demo.baseUrl().c_str(), TRUE);
        // What the app logs says why a screen came out wrong.
        vorn::AppLogger::setSink(
            [](const std::string& line) { std::fprintf(stderr, "app: %s\n", line.c_str()); });
        g_v2ray_engine = std::make_unique<V2RayEngineLinux>(options);
        auto& themes = vorn::theme::ThemeController::instance();
        vorn::core::testing::runTask(themes.changeLanguage(g_look.language));
        vorn::core::testing::runTask(themes.setThemeMode(
            g_look.theme == "dark" ? vorn::theme::ThemeMode::dark : vorn::theme::ThemeMode::light));
    }
    void TearDown() override {
        g_v2ray_engine.reset();
        vorn::AppLogger::setSink({});
    }

    // Saves the main window as it is seen, dialogs over it included, once its layout is sound.
    void save(GtkWidget* window, const std::string& screen) {
        waitUntilSettled();
        EXPECT_EQ(gallery::layoutFaults(), "") << screen;
        test_support::saveScreenshot(window, (folder() / g_look.language / g_look.theme).string(),
                                     screen);
        screens.push_back(screen);
    }

    void walk(GtkWidget* window) {
        const auto& t = texts();
        waitForShowing(GTK_TYPE_ENTRY, t.enterCode(), std::chrono::seconds(60));
        save(window, "code_dialog");
        press(t.later());

        waitForShowing(GTK_TYPE_LABEL, kAnsweringServer, std::chrono::seconds(30));
        // Wide, the drawer is a sidebar; narrow, the drawer it folds into.
        waitForShowing(GTK_TYPE_BUTTON, t.logIn());
        save(window, "main_page_signed_out");
        resize(window, kNarrowWidth);
        save(window, "main_page_signed_out_480");
        press(t.menu());
        waitForShowing(GTK_TYPE_BUTTON, t.logIn());
        save(window, "drawer_signed_out_480");
        resize(window, kWideWidth);

        press(t.logIn());
        waitForShowing(GTK_TYPE_ENTRY, t.accessCode());
        save(window, "sign_in_code");
        press(t.emailLabel());
        waitForShowing(GTK_TYPE_ENTRY, t.password());
        save(window, "sign_in_email");
        press(t.signUp());
        waitForShowing(GTK_TYPE_ENTRY, t.confirmPassword());
        save(window, "sign_up");
        press(t.back());
        press(t.forgotPasswordQuestion());
        waitForShowing(GTK_TYPE_WINDOW, t.forgotPasswordTitle());
        save(window, "forgot_password");
        press(t.cancel());

        press(t.codeLabel());
        typeInto(t.accessCode(), kAdministratorCode);
        press(t.logInWithCode());
        waitForShowing(GTK_TYPE_BUTTON, t.changeServer(), std::chrono::seconds(30));
        waitForShowing(GTK_TYPE_LABEL, kAnsweringServer, std::chrono::seconds(30));
        waitForShowing(GTK_TYPE_BUTTON, t.adminPanel());
        save(window, "main_page_signed_in");
        resize(window, kNarrowWidth);
        press(t.menu());
        waitForShowing(GTK_TYPE_BUTTON, t.adminPanel());
        save(window, "drawer_signed_in_480");
        resize(window, kWideWidth);

        press(t.account());
        save(window, "account");
        press(t.back());
        press(t.subscriptionLabel());
        save(window, "subscription");
        // Back from here as Alt+Left goes: the shell put the action and its key on the window.
        goBackByKeyboard(window);

        press(t.adminPanel());
        const std::vector<std::pair<std::string, std::string>> tabs{
            {t.plansTab(), "admin_plans"},
            {t.serversLabel(), "admin_servers"},
            {t.usersTab(), "admin_users"},
            {t.devicesLabel(), "admin_devices"},
            {t.auditTab(), "admin_audit"}};
        for (const auto& [tab, screen] : tabs) {
            press(tab);
            save(window, screen);
        }
        // A form dialog over its tab.
        press(t.plansTab());
        press(t.newItem());
        waitForShowing(GTK_TYPE_WINDOW, t.createPlanTitle());
        save(window, "admin_plan_form");
        press(t.cancel());
        press(t.back());

        press(t.settings());
        save(window, "settings");
        press(t.back());
        press(t.changeServer());
        save(window, "servers_page");
        press(t.back());
        // Last: copying the report leaves its notification on screen for a while.
        walkPrimaryMenu(window);
    }

    // The primary menu and what it opens: About, the keyboard shortcuts, the problem report.
    void walkPrimaryMenu(GtkWidget* window) {
        const auto& t = texts();
        press(t.mainMenu());
        waitForShowing(GTK_TYPE_MODEL_BUTTON, t.aboutApp());
        save(window, "primary_menu");
        press(t.aboutApp());
        if (GtkWidget* version = waitForShowing(GTK_TYPE_LABEL, vorn::appVersion())) {
            save(window, "about");
            gtk_widget_hide(gtk_widget_get_toplevel(version));
        }

        press(t.mainMenu());
        EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(window), "show-help-overlay"));
        EXPECT_NE(gtk_application_window_get_help_overlay(GTK_APPLICATION_WINDOW(window)), nullptr);
        press(t.keyboardShortcuts());
        if (GtkWidget* shortcut = waitForShowing(GTK_TYPE_LABEL, t.shortcutGoBack())) {
            saveWindowOf(shortcut, "shortcuts");
            gtk_widget_hide(gtk_widget_get_toplevel(shortcut));
        }

        press(t.mainMenu());
        press(t.copyDiagnostics());
        waitForShowing(GTK_TYPE_LABEL, t.diagnosticsCopied());
        save(window, "diagnostics_copied");
        press(t.mainMenu());
        press(t.saveDiagnostics());
        waitForShowing(GTK_TYPE_WINDOW, t.saveDiagnostics());
        save(window, "diagnostics_save");
        press(t.cancel());
    }

    // A window of its own (the shortcuts window is not over the main one): saved as it is.
    void saveWindowOf(GtkWidget* inside, const std::string& screen) {
        waitUntilSettled();
        test_support::saveScreenshot(gtk_widget_get_toplevel(inside),
                                     (folder() / g_look.language / g_look.theme).string(), screen);
        screens.push_back(screen);
    }

    // Asked again until it is so: a sidebar keeps the window wide until it folds.
    static void resize(GtkWidget* window, int width) {
        EXPECT_TRUE(vorn::test_service::runLoopUntil(
            [window, width] {
                gtk_window_resize(GTK_WINDOW(window), width, kHeight);
                return gtk_widget_get_allocated_width(window) == width;
            },
            std::chrono::seconds(10)))
            << "the window stays " << gtk_widget_get_allocated_width(window) << " wide";
        waitUntilSettled();
    }

    static void goBackByKeyboard(GtkWidget* window) {
        GtkApplication* application = gtk_window_get_application(GTK_WINDOW(window));
        gchar** keys = gtk_application_get_accels_for_action(application, "win.back");
        ASSERT_NE(keys[0], nullptr);
        EXPECT_STREQ(keys[0], "<Alt>Left");
        g_strfreev(keys);
        ASSERT_TRUE(g_action_group_has_action(G_ACTION_GROUP(window), "back"));
        g_action_group_activate_action(G_ACTION_GROUP(window), "back", nullptr);
    }

    std::filesystem::path folder() const { return g_look.out / "gallery"; }

    void writeScreenList() const {
        std::ofstream list(folder() / "screens.txt");
        for (const std::string& screen : screens) {
            list << screen << '\n';
        }
    }

    // Holds the desktop portal's name on the private bus, so no real portal is started there.
    vorn::theme::testing::FakeDesktopPortal portal{0};
    vorn::demo::DemoService demo;
    std::vector<std::string> screens;
};

struct Tour {
    ScreenGallery* gallery;
    GApplication* application;
};

TEST_F(ScreenGallery, EveryScreenInOneLook) {
    MyApplication* application = my_application_new();
    Tour tour{this, G_APPLICATION(application)};
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* state = static_cast<Tour*>(data);
            GList* windows = gtk_application_get_windows(GTK_APPLICATION(state->application));
            if (windows == nullptr) {
                return G_SOURCE_CONTINUE;
            }
            auto* window = GTK_WIDGET(g_object_ref(windows->data));
            state->gallery->walk(window);
            gtk_widget_destroy(window);
            g_object_unref(window);
            return G_SOURCE_REMOVE;
        },
        &tour);

    char program[] = "vorn_vpn";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(g_application_run(G_APPLICATION(application), 1, argv), 0);
    g_object_unref(application);
    if (!HasFailure()) {
        writeScreenList();
    }
}

}  // namespace

int main(int argc, char** argv) {
    vorn::theme::reserveLanguageVariable();
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 4 || (std::string(argv[2]) != "light" && std::string(argv[2]) != "dark")) {
        std::fprintf(stderr, "usage: %s LANGUAGE light|dark OUT\n", argv[0]);
        return 2;
    }
    g_look = {argv[1], argv[2], argv[3]};
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "No display: the gallery runs under xvfb-run\n");
        return 1;
    }
    // Screens are saved at rest, never halfway through a transition.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    return RUN_ALL_TESTS();
}
