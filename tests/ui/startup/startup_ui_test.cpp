// Tests the app's start as a user meets it, on the real shell under Xvfb: the state objects
// talk to the in-process REST test service and keep the session in a private gnome-keyring
// (tests/tools/with-secret-service); the secure store is reached through the secure-storage
// plug-in on the app's messenger, as the host provides it. The tests read what the shell shows
// (the visible child of the root, labels, button states) and what the app logged. As in the
// product, the state objects are made once and live for the whole run. Screenshots of every
// screen, in English and Persian, light and dark, land under the build tree.
#include <gtest/gtest.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/core/settings.h"
#include "app/core/task_scope.h"
#include "app/core/testing/run_task.h"
#include "app/platform/app_messenger.h"
#include "app/platform/preferences_store.h"
#include "app/platform/secure_store.h"
#include "app/providers/auth_provider.h"
#include "app/providers/startup_sequence.h"
#include "app/providers/vpn_provider.h"
#include "app/services/auth_service.h"
#include "app/services/local_notification_service.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/admin/admin_home_page.h"
#include "app/ui/app_state.h"
#include "app/ui/connection/vpn_blocking_overlay.h"
#include "app/ui/connection/vpn_home_page.h"
#include "app/ui/kit/error_hooks.h"
#include "app/ui/kit/frame_scheduler.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/modal_dialog.h"
#include "app/ui/kit/texts.h"
#include "app/ui/settings/settings_page.h"
#include "app/ui/signin/code_login_dialog.h"
#include "app/ui/startup/app_launch_loading_screen.h"
#include "app/ui/startup/app_shell.h"
#include "app/utils/testing/log_capture.h"
#include "embedder/messenger.h"
#include "embedder/method_channel.h"
#include "embedder/plugin_channels.h"
#include "embedder/plugins/secure_storage_plugin.h"
#include "embedder/vorn_plugin_registry.h"
#include "tests/support/fake_desktop_portal.h"
#include "tests/support/frame_count.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot_looks.h"
#include "tests/support/test_service.h"

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui {
namespace {

using namespace std::chrono_literals;
using core::testing::runTask;
using test_service::Answer;
using test_service::runLoopUntil;
using test_service::TestService;
using Json = nlohmann::ordered_json;

constexpr const char* kPassword = "pw-SECRET-1";

// A screen the window can be dragged by where no frame is drawn around it: a header bar on top.
bool startsWithTitleBar(Gtk::Widget& screen) {
    auto* box = dynamic_cast<Gtk::Box*>(&screen);
    if (box == nullptr || box->get_children().empty()) {
        return false;
    }
    Gtk::Widget* first = box->get_children().front();
    return dynamic_cast<Gtk::HeaderBar*>(first) != nullptr && first->get_visible();
}

// What one run of the program shares, as the product does: one messenger, one set of state
// objects, one REST service.
struct App {
    App() {
        core::Settings settings = core::defaultSettings();
        settings.apiBaseUrl = service.baseUrl();
        // Name lookups of the internet check stay on this machine.
        settings.probeHost = "localhost";
        core::setAppSettings(settings);
        platform::setAppMessenger(messenger);
        kit::initializeToolkit();
        kit::installToolkitErrorHooks();
        state = AppState::create();
        service.answer("GET", "/api/vpn/servers", servers());
        engine.SetMethodCallHandler([this](const std::shared_ptr<embedder::MethodCall>& call) {
            engineCalls.push_back(call->method_name());
            call->RespondNotImplemented();
        });
    }

    // One server on loopback: the fastest-server test connects to it and to nothing else.
    static Answer servers() {
        return Answer::json(200, Json::array({{{"id", 1},
                                               {"name", "Frankfurt"},
                                               {"host", "127.0.0.1"},
                                               {"port", 9},
                                               {"flag", "🇩🇪"}}}));
    }

    // The secure store becomes reachable, as in a window whose host registered it.
    void provideSecureStorage() {
        if (!secureStorage) {
            VornPluginRegistrar* registrar = vorn_plugin_registrar_new(
                embedder::plugins::kSecureStoragePluginName, &messenger, nullptr);
            vorn_secure_storage_plugin_register_with_registrar(registrar);
            g_object_unref(registrar);
            secureStorage = true;
        }
    }

    static App& instance() {
        // Never destroyed, like the product's state objects: work the main page started may
        // still be under way when the last test ends.
        static App* app = new App();
        return *app;
    }

    // Owns the desktop portal's name on the private bus, so that no real portal (and none of
    // the services it starts) is activated there; the desktop prefers light.
    theme::testing::FakeDesktopPortal portal{0};
    TestService service;
    embedder::Messenger messenger;
    // The engine channel as a host without an engine answers it (not implemented), with the
    // methods the app called, in order.
    embedder::MethodChannel engine{messenger, "v2ray",
                                   std::make_shared<embedder::StandardMethodCodec>()};
    std::vector<std::string> engineCalls;
    bool secureStorage = false;
    std::unique_ptr<AppState> state;
};

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        window.set_default_size(420, 760);
        applier.emplace(themes(), GTK_WIDGET(window.gobj()));
        kit::useFrameClockOf(window);
    }

    void TearDown() override {
        shell.reset();
        applier.reset();
    }

    static theme::ThemeController& themes() { return theme::ThemeController::instance(); }
    static App& app() { return App::instance(); }

    void showShell() {
        shell = std::make_unique<AppShell>(*app().state);
        window.add(*shell);
        window.show_all();
    }

    RootDecider& root() { return dynamic_cast<RootDecider&>(shell->navigation().root()); }
    Gtk::Widget* shown() { return root().get_visible_child(); }
    VpnHomePage* homePage() { return dynamic_cast<VpnHomePage*>(root().mainPage()); }

    // The window in the four looks the screens are reviewed in, as `name`_<language>_<theme>.
    void screenshotsInEveryLook(const std::string& name) {
        test_support::saveScreenshotsInEveryLook(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                                 name, {"en", "fa"}, [] {});
    }

    testing::LogCapture log;
    Gtk::Window window;
    std::optional<theme::ThemeApplier> applier;
    std::unique_ptr<AppShell> shell;
};

// First in the run, so its shell starts the run's one start-up: the messenger has no secure
// storage yet, so reading the session fails the way a window without a secret service does.
TEST_F(StartupTest, AFailedCheckShowsTheErrorScreenAndTryAgainLeadsToTheMainPage) {
    showShell();
    EXPECT_EQ(shown(), &root().launchScreen());
    EXPECT_TRUE(startsWithTitleBar(root().launchScreen()));

    ASSERT_TRUE(runLoopUntil([&] { return !root().error().empty(); }));
    EXPECT_EQ(shown(), &root().errorScreen().widget());
    EXPECT_TRUE(startsWithTitleBar(root().errorScreen().widget()));
    EXPECT_EQ(root().error(), "Something went wrong. Please wait and try again.");
    Gtk::Button& retry = root().errorScreen().retryButton();
    EXPECT_EQ(retry.get_label(), "Try again");
    EXPECT_TRUE(retry.get_sensitive());
    EXPECT_TRUE(retry.is_focus());
    EXPECT_TRUE(log.contains("BOOTSTRAP initAuth ERROR: "));
    screenshotsInEveryLook("startup_error");
    // The texts follow the language in place.
    runTask(themes().changeLanguage("fa"));
    EXPECT_EQ(retry.get_label(), "تلاش دوباره");
    runTask(themes().changeLanguage("en"));

    app().provideSecureStorage();
    retry.clicked();
    // A second press while the check runs starts nothing: the button is off, and the check
    // itself refuses to run twice.
    EXPECT_TRUE(root().initializing());
    EXPECT_FALSE(retry.get_sensitive());
    retry.clicked();
    ASSERT_TRUE(runLoopUntil([&] { return root().initialized(); }));
    EXPECT_TRUE(root().error().empty());
    ASSERT_NE(homePage(), nullptr);
    EXPECT_EQ(shown(), homePage());
}

// The session was read at the start of the run: a later shell (as after a sign-out) shows the
// main page without reading it again.
TEST_F(StartupTest, WithoutAStoredSessionTheMainPageShowsSignedOut) {
    app().provideSecureStorage();
    showShell();
    EXPECT_TRUE(root().initialized());
    VpnHomePage* page = homePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(shown(), page);
    EXPECT_FALSE(app().state->auth->isAuthenticated());
    EXPECT_FALSE(page->drawerPanel().entry(l10n::TextKey::logout)->get_visible());

    // The page starts once the app's start-up has ended: the fastest server was chosen from the
    // service's list, and after the device registration (which the service refuses here) the
    // watchdog and the usage load still ran.
    ASSERT_TRUE(runLoopUntil([&] { return page->started(); }));
    EXPECT_TRUE(app().state->startup->finished());
    ASSERT_TRUE(runLoopUntil(
        [&] { return !app().service.requestsTo("POST", "/api/device/usage").empty(); }));
    EXPECT_TRUE(app().state->vpn->isWatchdogRunning());
    ASSERT_TRUE(app().state->vpn->selectedServer());
    EXPECT_EQ(app().state->vpn->selectedServer()->name, "Frankfurt");

    // Nobody is signed in: the access-code dialog is offered, modal over the window.
    ASSERT_TRUE(runLoopUntil([&] { return page->codeLoginDialog() != nullptr; }));
    CodeLoginDialog& dialog = *page->codeLoginDialog();
    EXPECT_EQ(dialog.get_transient_for(), &window);
    EXPECT_TRUE(dialog.get_modal());
    EXPECT_EQ(dialog.get_title(), "Access Code");
    dialog.okButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return !dialog.errorMessage().empty(); }));
    EXPECT_EQ(dialog.errorMessage(), "Please enter your code");
    EXPECT_TRUE(app().service.requestsTo("POST", "/api/login_by_code").empty());
    dialog.laterButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return page->codeLoginDialog() == nullptr; }));
    EXPECT_EQ(platform::PreferencesStore::shared().getBool(AuthProvider::kCodePromptShownKey),
              true);

    HomeTitleBar& bar = page->titleBar();
    // Signed out the drawer offers "Log In".
    EXPECT_TRUE(bar.drawerButton().get_visible());
    EXPECT_TRUE(page->drawerPanel().entry(l10n::TextKey::logIn)->get_visible());
    EXPECT_EQ(bar.drawerButton().get_tooltip_text(), "Menu");
    EXPECT_STREQ(atk_object_get_name(bar.themeButton().get_accessible()->gobj()), "Theme");
    EXPECT_EQ(bar.languageButton().get_tooltip_text(), "Language");
    screenshotsInEveryLook("main_signed_out");

    // A window of 380 by 650 takes the compact gaps and margins.
    window.resize(380, 650);
    ASSERT_TRUE(runLoopUntil([&] { return page->column().get_spacing() == 8; }));
    EXPECT_EQ(page->column().get_margin_start(), 8);
    EXPECT_EQ(page->column().get_margin_top(), 8);
    window.resize(420, 760);
    ASSERT_TRUE(runLoopUntil([&] { return page->column().get_spacing() == 16; }));
    EXPECT_EQ(page->column().get_margin_start(), 16);

    // Choosing Arabic in the language menu turns the page right to left at once.
    auto* entries = dynamic_cast<Gtk::Container*>(bar.languageMenu().get_child());
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->get_children().size(), 4u);
    dynamic_cast<Gtk::Button*>(entries->get_children()[1])->clicked();
    EXPECT_EQ(themes().locale().value(), "ar");
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    int x = 0;
    int y = 0;
    bar.themeButton().translate_coordinates(window, 0, 0, x, y);
    EXPECT_LT(x, window.get_allocated_width() / 2);
    EXPECT_EQ(bar.themeButton().get_tooltip_text(), "السمة");
    runTask(themes().changeLanguage("en"));

    bar.themeButton().clicked();
    EXPECT_EQ(themes().themeMode().value(), theme::ThemeMode::dark);
    bar.themeButton().clicked();
    EXPECT_EQ(themes().themeMode().value(), theme::ThemeMode::light);
}

TEST_F(StartupTest, AStoredSessionOpensSignedInAndLogoutReturnsToANewRootSignedOut) {
    app().provideSecureStorage();
    app().service.answer("POST", "/api/login",
                         Answer::json(200, {{"accessToken", "acc-SECRET-1"},
                                            {"refreshToken", "ref-SECRET-1"},
                                            {"expiresInMinutes", 30},
                                            {"user", {{"id", 7}, {"name", "Ann"}}}}));
    ASSERT_EQ(runTask(app().state->auth->signin("ann@example.org", kPassword, true)), std::nullopt);

    showShell();
    ASSERT_TRUE(runLoopUntil([&] { return root().initialized(); }));
    EXPECT_TRUE(app().state->auth->isAuthenticated());
    VpnHomePage* page = homePage();
    ASSERT_NE(page, nullptr);
    Gtk::Button& logout = *page->drawerPanel().entry(l10n::TextKey::logout);
    EXPECT_TRUE(logout.get_visible());
    EXPECT_FALSE(page->drawerPanel().entry(l10n::TextKey::adminPanel)->get_visible());
    // Made with its shell (the session was read before), the page still offers what the shell
    // provides.
    Gtk::Button* subscription = page->drawerPanel().entry(l10n::TextKey::subscriptionLabel);
    ASSERT_NE(subscription, nullptr);
    EXPECT_TRUE(subscription->get_visible());

    ASSERT_TRUE(page->titleBar().drawerButton().get_visible());
    page->titleBar().drawerButton().clicked();
    EXPECT_TRUE(page->drawer().isOpen());
    screenshotsInEveryLook("main_drawer_signed_in");

    // "Settings" closes the drawer and opens the settings; so does the title bar's button.
    page->drawerPanel().entry(l10n::TextKey::settings)->clicked();
    EXPECT_FALSE(page->drawer().isOpen());
    ASSERT_EQ(shell->navigation().depth(), 2u);
    EXPECT_NE(dynamic_cast<SettingsPage*>(&shell->navigation().top()), nullptr);
    shell->navigation().pop();
    Gtk::Button& settings = page->titleBar().settingsButton();
    EXPECT_STREQ(atk_object_get_name(settings.get_accessible()->gobj()), "Settings");
    settings.clicked();
    ASSERT_EQ(shell->navigation().depth(), 2u);
    EXPECT_NE(dynamic_cast<SettingsPage*>(&shell->navigation().top()), nullptr);
    shell->navigation().pop();

    RootDecider* before = &root();
    logout.clicked();
    ASSERT_TRUE(runLoopUntil([&] { return &root() != before && root().initialized(); }));
    EXPECT_EQ(shell->navigation().depth(), 1u);
    EXPECT_FALSE(app().state->auth->isAuthenticated());
    ASSERT_NE(homePage(), nullptr);
    EXPECT_FALSE(homePage()->drawerPanel().entry(l10n::TextKey::logout)->get_visible());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

TEST_F(StartupTest, AnAdministratorOpensTheAdminConsoleFromTheDrawer) {
    app().provideSecureStorage();
    app().service.answer(
        "POST", "/api/login",
        Answer::json(200, {{"accessToken", "acc-SECRET-4"},
                           {"refreshToken", "ref-SECRET-4"},
                           {"expiresInMinutes", 30},
                           {"user", {{"id", 9}, {"name", "Root"}, {"is_admin", true}}}}));
    ASSERT_EQ(runTask(app().state->auth->signin("root@example.org", kPassword, true)),
              std::nullopt);

    showShell();
    ASSERT_TRUE(runLoopUntil([&] { return root().initialized(); }));
    VpnHomePage* page = homePage();
    ASSERT_NE(page, nullptr);
    Gtk::Button& admin = *page->drawerPanel().entry(l10n::TextKey::adminPanel);
    EXPECT_TRUE(admin.get_visible());
    admin.clicked();
    ASSERT_EQ(shell->navigation().depth(), 2u);
    auto* console = dynamic_cast<AdminHomePage*>(&shell->navigation().top());
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->accessDenied());
    shell->navigation().pop();
    runTask(app().state->auth->signout());
}

TEST_F(StartupTest, ACodeLoginInTheDialogSignsInAndSaysSo) {
    app().provideSecureStorage();
    platform::PreferencesStore::shared().remove(AuthProvider::kCodePromptShownKey);
    showShell();
    ASSERT_TRUE(runLoopUntil([&] { return homePage() && homePage()->codeLoginDialog(); }));
    VpnHomePage* page = homePage();
    ASSERT_NE(page, nullptr);
    CodeLoginDialog& dialog = *page->codeLoginDialog();

    app().service.answer("POST", "/api/login_by_code",
                         Answer::json(401, {{"message", "Invalid code"}}));
    dialog.codeField().set_text("  wrong-SECRET ");
    dialog.okButton().clicked();
    EXPECT_TRUE(dialog.isSubmitting());
    EXPECT_FALSE(dialog.laterButton().get_sensitive());
    ASSERT_TRUE(runLoopUntil([&] { return !dialog.isSubmitting(); }));
    EXPECT_FALSE(dialog.errorMessage().empty());
    EXPECT_TRUE(dialog.laterButton().get_sensitive());
    // Only the surrounding blanks go; small letters stay small.
    const auto sent = app().service.requestsTo("POST", "/api/login_by_code");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find("\"wrong-SECRET\""), std::string::npos) << sent[0].body;

    app().service.answer("POST", "/api/login_by_code",
                         Answer::json(200, {{"accessToken", "acc-SECRET-3"},
                                            {"refreshToken", "ref-SECRET-3"},
                                            {"expiresInMinutes", 30},
                                            {"user", {{"id", 8}, {"name", "Bob"}}}}));
    dialog.codeField().set_text("CODE-SECRET-9");
    dialog.okButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return page->codeLoginDialog() == nullptr; }));
    EXPECT_TRUE(app().state->auth->isAuthenticated());
    ASSERT_TRUE(runLoopUntil([&] { return shell->snackBar().showing(); }));
    EXPECT_EQ(shell->snackBar().message(), "Logged in successfully");
    EXPECT_TRUE(page->drawerPanel().entry(l10n::TextKey::logout)->get_visible());
    // The session's user is the one who just signed in.
    ASSERT_TRUE(runLoopUntil([&] { return app().state->vpn->currentUser().has_value(); }));
    EXPECT_EQ(app().state->vpn->currentUser()->name, "Bob");
    test_support::saveScreenshot(GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
                                 "main_logged_in_by_code_en_light");

    runTask(app().state->auth->signout());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

TEST_F(StartupTest, TheCodeDialogInEveryLook) {
    app().provideSecureStorage();
    window.show_all();
    for (const char* language : {"en", "fa"}) {
        for (auto mode : {theme::ThemeMode::light, theme::ThemeMode::dark}) {
            runTask(themes().changeLanguage(language));
            runTask(themes().setThemeMode(mode));
            CodeLoginDialog dialog(*app().state->auth, "https://t.me/example");
            kit::makeModalFor(dialog, window);
            dialog.show();
            dialog.okButton().clicked();
            ASSERT_TRUE(runLoopUntil([&] { return !dialog.errorMessage().empty(); }));
            test_service::runLoopFor(200ms);
            test_support::saveScreenshot(GTK_WIDGET(dialog.gobj()), VORN_SCREENSHOT_DIR,
                                         std::string("code_dialog_") + language +
                                             (mode == theme::ThemeMode::dark ? "_dark" : "_light"));
        }
    }
}

// The busy layer covers the power button only: the words under it say what is going on.
TEST_F(StartupTest, WhileAServerLoadsThePowerButtonIsCoveredAndOutOfReach) {
    app().provideSecureStorage();
    showShell();
    ASSERT_TRUE(runLoopUntil([&] { return homePage() != nullptr && homePage()->started(); }));
    VpnBlockingOverlay& overlay = homePage()->busyOverlay();
    EXPECT_FALSE(overlay.blocking());

    app().service.answer("GET", "/api/vpn/servers", App::servers().withDelay(4s));
    core::TaskScope tasks;
    tasks.spawn(app().state->vpn->loadServer());
    ASSERT_TRUE(runLoopUntil([&] { return overlay.blocking(); }));
    EXPECT_EQ(overlay.text(), "Please wait...");
    EXPECT_FALSE(homePage()->powerButton().is_sensitive());
    EXPECT_TRUE(homePage()->sessionStatus().is_sensitive());
    EXPECT_EQ(homePage()->sessionStatus().step(), "Loading the server");
    EXPECT_TRUE(homePage()->sessionStatus().spinning());
    screenshotsInEveryLook("main_busy");
    ASSERT_TRUE(runLoopUntil([&] { return !overlay.blocking(); }));
    EXPECT_TRUE(homePage()->powerButton().is_sensitive());
    EXPECT_FALSE(homePage()->sessionStatus().spinning());
    app().service.answer("GET", "/api/vpn/servers", App::servers());
}

TEST_F(StartupTest, ASessionKeptWithoutRememberMeEndsAtTheNextStart) {
    app().provideSecureStorage();
    app().service.answer("POST", "/api/login",
                         Answer::json(200, {{"accessToken", "acc-SECRET-1"},
                                            {"refreshToken", "ref-SECRET-1"},
                                            {"expiresInMinutes", 30},
                                            {"user", {{"id", 7}, {"name", "Ann"}}}}));
    ASSERT_EQ(runTask(app().state->auth->signin("ann@example.org", kPassword, false)),
              std::nullopt);
    // The next start of the app: a start-up of its own over the same state objects.
    std::shared_ptr<StartupSequence> nextStart = makeStartupSequence(*app().state);
    nextStart->start();
    ASSERT_TRUE(runLoopUntil([&] { return nextStart->finished(); }));
    EXPECT_TRUE(nextStart->sessionRead());
    EXPECT_FALSE(app().state->auth->isAuthenticated());
    EXPECT_EQ(runTask(platform::ChannelSecureStore().read(AuthService::kAccessTokenKey)),
              std::nullopt);
}

// The start-up's steps run in order and a failing one does not stop the next: the stored choices
// come first, then the engine's repair (which fails here: the host has no engine), the session
// restore fails without a server list, the service refuses the device registration, and the
// notification service is still prepared. A start-up of its own stands for a next start.
TEST_F(StartupTest, TheStartUpRunsEveryStepAndLogsTheOnesThatFail) {
    app().provideSecureStorage();
    platform::PreferencesStore::shared().setString("theme_mode", "dark");
    platform::PreferencesStore::shared().setString("language_code", "fa");
    platform::PreferencesStore::shared().remove(VpnProvider::kCachedServersKey);
    app().service.answer("GET", "/api/vpn/servers", Answer::text(503, "down"));

    // As at a start of the app, no status feed asks the engine yet; whatever earlier tests left
    // under way has its answers first.
    app().state->vpn->disposeListener();
    test_service::runLoopFor(std::chrono::milliseconds(500));
    app().engineCalls.clear();

    std::shared_ptr<StartupSequence> sequence = makeStartupSequence(*app().state);
    sequence->start();
    ASSERT_TRUE(runLoopUntil([&] { return sequence->finished(); }));
    EXPECT_TRUE(LocalNotificationService::initialized());
    // The engine repairs what a crashed run left before anything asks it for its state, once.
    ASSERT_FALSE(app().engineCalls.empty());
    EXPECT_EQ(app().engineCalls.front(), "repair");
    EXPECT_EQ(std::count(app().engineCalls.begin(), app().engineCalls.end(), "repair"), 1);
    EXPECT_TRUE(
        log.contains("V2RayChannel repair failed: code=VpnChannelErrorCode."
                     "methodUnavailable"));
    EXPECT_EQ(themes().themeMode().value(), theme::ThemeMode::dark);
    EXPECT_EQ(themes().locale().value(), "fa");
    EXPECT_TRUE(log.contains("BOOTSTRAP restoreState ERROR: "));
    EXPECT_TRUE(log.contains("BOOTSTRAP DeviceBootstrapService ERROR: "));
    EXPECT_FALSE(log.contains("BOOTSTRAP loadTheme ERROR: "));
    app().service.answer("GET", "/api/vpn/servers", App::servers());
}

TEST_F(StartupTest, TheLaunchScreenBreathesOnlyWhileItIsShown) {
    // The screens' tests run without animations; this one needs them.
    auto settings = window.get_settings();
    settings->property_gtk_enable_animations() = true;
    AppLaunchLoadingScreen launch("Checking your account");
    window.add(launch);
    window.show_all();
    ASSERT_TRUE(runLoopUntil([&] { return launch.animating(); }));
    ASSERT_TRUE(runLoopUntil([&] { return launch.currentScale() != 1.0; }));
    EXPECT_GE(launch.currentScale(), 0.96);
    EXPECT_LE(launch.currentScale(), 1.04);
    // Hidden, as behind the main page, it wakes nothing: not even the busy bar's own frames.
    Gtk::Label other("main page");
    window.remove();
    Gtk::Stack stack;
    stack.add(launch);
    stack.add(other);
    window.add(stack);
    window.show_all();
    ASSERT_TRUE(runLoopUntil([&] { return launch.animating(); }));
    stack.set_visible_child(other);
    EXPECT_FALSE(launch.animating());
    EXPECT_EQ(test_support::framesWhileIdle(window, std::chrono::milliseconds(300)), 0);
    stack.remove(launch);
    settings->property_gtk_enable_animations() = false;
    window.remove();

    EXPECT_DOUBLE_EQ(AppLaunchLoadingScreen::pulseScale(0), 0.96);
    EXPECT_NEAR(AppLaunchLoadingScreen::pulseScale(700), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(AppLaunchLoadingScreen::pulseScale(1400), 1.04);
    EXPECT_NEAR(AppLaunchLoadingScreen::pulseScale(2100), 1.0, 1e-9);
    EXPECT_NEAR(AppLaunchLoadingScreen::pulseScale(2800), 0.96, 1e-9);
}

TEST_F(StartupTest, TheLaunchScreenInEveryLook) {
    AppLaunchLoadingScreen launch("Checking your account");
    window.add(launch);
    window.show_all();
    auto localeChanges = themes().locale().addListener(
        [&] { launch.setMessage(kit::texts().checkingYourAccount()); });
    screenshotsInEveryLook("launch");
    window.remove();
}

TEST_F(StartupTest, ToolkitErrorsAndEscapedHandlerErrorsAreLoggedAndTheAppGoesOn) {
    Gtk::Button button("Connect");
    button.signal_clicked().connect([] { throw std::runtime_error("handler failed"); });
    window.add(button);
    window.show_all();
    button.clicked();
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("PLATFORM_UNCAUGHT_ERROR: "); }));
    EXPECT_TRUE(log.contains("handler failed"));

    g_log("Gtk", G_LOG_LEVEL_WARNING, "allocation went wrong");
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("FRAMEWORK_ERROR: "); }));
    EXPECT_TRUE(log.contains("allocation went wrong"));
    window.remove();
}

// The pixel at (x, y) of the window as drawn on screen, as "#rrggbb".
std::string pixelOf(Gtk::Window& window, int x, int y) {
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    int left = 0;
    int top = 0;
    window.get_window()->get_origin(left, top);
    GdkPixbuf* pixel =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left + x, top + y, 1, 1);
    const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    g_object_unref(pixel);
    return text;
}

TEST_F(StartupTest, TheShellPaintsThePageColourOfTheThemeOverTheHostsView) {
    app().provideSecureStorage();
    // The host's view paints white beneath the app, whatever the theme.
    Gtk::EventBox view;
    view.signal_draw().connect(
        [](const Cairo::RefPtr<Cairo::Context>& cairo) {
            cairo->set_source_rgb(1, 1, 1);
            cairo->paint();
            return false;
        },
        false);
    shell = std::make_unique<AppShell>(*app().state);
    view.add(*shell);
    window.add(view);
    window.show_all();
    ASSERT_TRUE(runLoopUntil([&] { return homePage() != nullptr && shown() == homePage(); }));

    const int bottom = window.get_allocated_height() - 2;
    runTask(themes().setThemeMode(theme::ThemeMode::dark));
    EXPECT_EQ(pixelOf(window, 2, bottom), theme::AppTheme::dark().pageBackground);
    runTask(themes().setThemeMode(theme::ThemeMode::light));
    EXPECT_EQ(pixelOf(window, 2, bottom), theme::AppTheme::light().pageBackground);
    window.remove();
}

}  // namespace
}  // namespace vorn::ui
