#pragma once

// Shared by the account screens' tests: one run of the app as the product has it (one
// messenger with the secure-storage and URL-opener plug-ins, the state objects made once by
// AppState::create, the REST test service as the base URL), and a window whose page stack and
// snack bar make the screens' context. The browser is a recording script registered as the
// default handler of https in the run's own XDG folders (with-secret-service and the test main
// make both fresh), so a launched checkout page lands in a file instead of a real browser.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/settings.h"
#include "app/core/testing/run_task.h"
#include "app/model/user.h"
#include "app/platform/app_messenger.h"
#include "app/providers/auth_provider.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/account/subscription_screen.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/utils/testing/log_capture.h"
#include "embedder/messenger.h"
#include "embedder/plugin_channels.h"
#include "embedder/plugins/secure_storage_plugin.h"
#include "embedder/plugins/url_opener_plugin.h"
#include "embedder/vorn_plugin_registry.h"
#include "tests/support/fake_desktop_portal.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot_looks.h"
#include "tests/support/test_service.h"

namespace vorn::ui::account_test {

using core::testing::runTask;
using test_service::Answer;
using test_service::runLoopUntil;
using test_service::TestService;
using Json = nlohmann::ordered_json;

inline constexpr const char* kPassword = "pw-SECRET-1";

// The recording browser: a desktop file for https whose program appends each URL to a file.
class RecordingBrowser {
  public:
    RecordingBrowser() {
        const std::string applications = std::string(g_get_user_data_dir()) + "/applications";
        g_mkdir_with_parents(applications.c_str(), 0700);
        g_mkdir_with_parents(g_get_user_config_dir(), 0700);
        record_ = std::string(g_get_user_data_dir()) + "/opened-urls";
        const std::string program = std::string(g_get_user_data_dir()) + "/recording-browser";
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_ << "'\n";
        g_chmod(program.c_str(), 0700);
        std::ofstream(applications + "/recording-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=" << program
            << " %u\nMimeType=x-scheme-handler/https;\n";
        std::ofstream(std::string(g_get_user_config_dir()) + "/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\n";
    }

    // Every URL the browser was asked to open, one per line.
    std::string opened() const {
        gchar* text = nullptr;
        g_file_get_contents(record_.c_str(), &text, nullptr, nullptr);
        std::string urls = text != nullptr ? text : "";
        g_free(text);
        return urls;
    }

  private:
    std::string record_;
};

// What one run of the program shares.
struct App {
    App() {
        core::Settings settings = core::defaultSettings();
        settings.apiBaseUrl = service.baseUrl();
        settings.probeHost = "localhost";
        core::setAppSettings(settings);
        platform::setAppMessenger(messenger);
        kit::initializeToolkit();
        for (const char* plugin : {embedder::plugins::kSecureStoragePluginName,
                                   embedder::plugins::kUrlOpenerPluginName}) {
            VornPluginRegistrar* registrar = vorn_plugin_registrar_new(plugin, &messenger, nullptr);
            if (std::string(plugin) == embedder::plugins::kSecureStoragePluginName) {
                vorn_secure_storage_plugin_register_with_registrar(registrar);
            } else {
                vorn_url_opener_plugin_register_with_registrar(registrar);
            }
            g_object_unref(registrar);
        }
        state = AppState::create();
    }

    static App& instance() {
        // Never destroyed, like the product's state objects.
        static App* app = new App();
        return *app;
    }

    theme::testing::FakeDesktopPortal portal{0};
    RecordingBrowser browser;
    TestService service;
    embedder::Messenger messenger;
    std::unique_ptr<AppState> state;
};

class AccountScreensTest : public ::testing::Test {
  protected:
    AccountScreensTest() {
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        context.subscriptionScreen = [this]() -> std::unique_ptr<Gtk::Widget> {
            return std::make_unique<account::SubscriptionScreen>(context);
        };
        context.signInScreen = [] { return std::make_unique<Gtk::Label>("sign-in page"); };
        body.add(navigation);
        body.add_overlay(snackBar);
        window.set_default_size(420, 760);
        window.add(body);
        applier.emplace(themes(), GTK_WIDGET(window.gobj()));
        window.show_all();
    }

    ~AccountScreensTest() override {
        navigation.backToRoot();
        settle();
        applier.reset();
        for (const auto& line : log.unmaskedLines()) {
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << "logged: " << line;
        }
    }

    static theme::ThemeController& themes() { return theme::ThemeController::instance(); }
    static App& app() { return App::instance(); }
    static TestService& service() { return app().service; }
    static AppState& state() { return *app().state; }

    // Signs in as the account `user` describes.
    static void signIn(Json user) {
        service().answer("POST", "/api/login",
                         Answer::json(200, {{"accessToken", "acc-SECRET-1"},
                                            {"refreshToken", "ref-SECRET-1"},
                                            {"expiresInMinutes", 30},
                                            {"user", std::move(user)}}));
        ASSERT_EQ(runTask(state().auth->signin("ann@example.org", kPassword, true)), std::nullopt);
        ASSERT_TRUE(state().auth->isAuthenticated());
    }

    static void becomes(const Json& user) {
        runTask(state().auth->setUserFromApiData(userFromJson(user)));
    }

    void settle() {
        while (gtk_events_pending()) {
            gtk_main_iteration_do(false);
        }
    }

    // Every label's text under `widget` that is on show, buttons' labels included.
    static std::vector<std::string> shownTexts(Gtk::Widget& widget) {
        std::vector<std::string> texts;
        collect(widget, texts);
        return texts;
    }
    static bool shows(Gtk::Widget& widget, const std::string& text) {
        for (const std::string& shown : shownTexts(widget)) {
            if (shown == text) {
                return true;
            }
        }
        return false;
    }

    // The window in English and Arabic, light and dark, as `name`_<language>_<theme>.
    void screenshotsInEveryLook(const std::string& name) {
        // A picture after a frame: a change of what the window shows is laid out at the next.
        test_support::saveScreenshotsInEveryLook(
            GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR, name, {"en", "ar"}, [this] {
                settle();
                gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
            });
    }

    testing::LogCapture log;
    // Before the widgets: the app brings the toolkit up.
    AppState& appState = state();
    kit::NavigationStack navigation{std::make_unique<Gtk::Label>("home")};
    kit::SnackBar snackBar;
    ScreenContext context{appState, navigation, snackBar};
    Gtk::Overlay body;
    Gtk::Window window;
    std::optional<theme::ThemeApplier> applier;

  private:
    static void collect(Gtk::Widget& widget, std::vector<std::string>& texts) {
        if (!widget.get_visible()) {
            return;
        }
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
            // Without the marks that keep dates in order on a right-to-left page.
            std::string text = label->get_text();
            for (const char* mark : {"\u2066", "\u2069"}) {
                for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
                    text.erase(at, std::string(mark).size());
                }
            }
            texts.push_back(text);
        }
        // Internal children too: a status page's texts are parts of its template.
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
            container->forall([&texts](Gtk::Widget& child) { collect(child, texts); });
        }
    }
};

}  // namespace vorn::ui::account_test
