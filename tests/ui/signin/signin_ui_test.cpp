// Tests sign-in, sign-up and the password reset as a user meets them, in the app's shell on real
// widgets under Xvfb: the state objects talk to the in-process REST test service and keep the
// session in a private gnome-keyring (tests/tools/with-secret-service), reached through the
// secure-storage plug-in on the app's messenger. The URL opener is not registered, as on a
// desktop without one. Screenshots of every form, in English and Persian, light and dark, land
// under the build tree.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/settings.h"
#include "app/core/testing/run_task.h"
#include "app/platform/app_messenger.h"
#include "app/platform/preferences_store.h"
#include "app/providers/auth_provider.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/app_state.h"
#include "app/ui/connection/vpn_home_page.h"
#include "app/ui/kit/error_hooks.h"
#include "app/ui/kit/frame_scheduler.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/modal_dialog.h"
#include "app/ui/signin/code_login_dialog.h"
#include "app/ui/signin/sign_in_page.h"
#include "app/ui/signin/sign_up_page.h"
#include "app/ui/startup/app_shell.h"
#include "app/utils/testing/log_capture.h"
#include "embedder/messenger.h"
#include "embedder/plugin_channels.h"
#include "embedder/plugins/secure_storage_plugin.h"
#include "embedder/vorn_plugin_registry.h"
#include "tests/support/fake_desktop_portal.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot.h"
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

// What the pages and the reset dialog show for the refused requests tested here. Replies of 401,
// 422 and 500 all end in this text, also when their body carries a "message" of its own.
constexpr const char* kSomethingWentWrong = "Something went wrong. Please wait and try again.";

// The reply to a sign-in or sign-up that succeeds. Both tokens contain "SECRET", the word TearDown
// searches the log for, so a token that is logged fails the test that caused it. Sign-up passes
// 201 as the status, the sign-ins keep 200.
Answer signedIn(const char* name, unsigned status = 200) {
    return Answer::json(status, {{"accessToken", "acc-SECRET-1"},
                                 {"refreshToken", "ref-SECRET-1"},
                                 {"expiresInMinutes", 30},
                                 {"user", {{"id", 7}, {"name", name}}}});
}

// One run of the program, as the product has it: one messenger with the secure store, one set
// of state objects, one REST service.
struct App {
    // The members are constructed before this body runs, so the service can already name its base
    // URL. The settings, the messenger and the secure-storage plug-in are put in place first and
    // the state objects are created after them.
    App() {
        core::Settings settings = core::defaultSettings();
        settings.apiBaseUrl = service.baseUrl();
        // Name lookups of the internet check stay on this machine.
        settings.probeHost = "localhost";
        core::setAppSettings(settings);
        platform::setAppMessenger(messenger);
        VornPluginRegistrar* registrar = vorn_plugin_registrar_new(
            embedder::plugins::kSecureStoragePluginName, &messenger, nullptr);
        vorn_secure_storage_plugin_register_with_registrar(registrar);
        // The registrar serves just to register the plug-in, so the reference taken by creating it
        // is given back here.
        g_object_unref(registrar);
        kit::initializeToolkit();
        kit::installToolkitErrorHooks();
        state = AppState::create();
        // The server list for the main pages: one entry, on the local machine. Json::array makes
        // it a list holding one object; the inner braces of name and value pairs alone would be
        // read as the object itself.
        service.answer(
            "GET", "/api/vpn/servers",
            Answer::json(
                200,
                Json::array(
                    {{{"id", 1}, {"name", "Frankfurt"}, {"host", "127.0.0.1"}, {"port", 9}}})));
    }

    // Built on the first call and shared by the tests of this process, so what one test leaves in
    // it the next one finds. SetUp therefore resets the language, the theme mode and the recorded
    // requests, and TearDown signs out.
    static App& instance() {
        // Never destroyed, like the product's state objects: work a main page started may
        // still be under way when the last test ends.
        static App* app = new App();
        return *app;
    }

    // Keeps any real desktop portal off the private bus; the desktop prefers light.
    theme::testing::FakeDesktopPortal portal{0};
    TestService service;
    // The plug-in is registered with this object's address, so it has to stay in place as long as
    // the state objects may use the secure store.
    embedder::Messenger messenger;
    // Empty until the constructor's body has set up the settings and the messenger.
    std::unique_ptr<AppState> state;
};

// The keyboard of the default display's seat. An event made with gdk_event_new names no device, so
// both events built in pressKey are given this one.
GdkDevice* keyboard() {
    return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
}

// A key pressed on the window, as the keyboard delivers it to the focused widget. The window
// first becomes the active one, as the window manager would make it (Xvfb has none): only in an
// active window does a focused widget know it has the focus, and Tab moves on from it.
void pressKey(Gtk::Window& window, guint keyval) {
    // The focus change goes out with every key, also when the window is active already, so a test
    // can press keys in a row without preparing the window.
    GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
    // gdk_event_free drops a reference to the event's window, so the event must own one. Without
    // the g_object_ref each key press would take a reference away from the live window.
    focus->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    focus->focus_change.send_event = TRUE;
    focus->focus_change.in = TRUE;
    gdk_event_set_device(focus, keyboard());
    // The event is handled inside this call, not queued. What a key does directly is therefore
    // done when pressKey returns, which the Escape check relies on: it looks at the stack with no
    // wait in between.
    gtk_main_do_event(focus);
    gdk_event_free(focus);

    // Just the press is sent, with no release after it, so this serves for controls that act on
    // the press, as the text fields do with Return and Escape.
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    // GTK looks up key bindings by the hardware key and its group, not by the key value alone, so
    // a Tab without them might not move the focus. The first key the keymap lists for the value is
    // taken; if it lists none, both fields stay zero.
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    GdkDisplay* display = gdk_display_get_default();
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &count) &&
        count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    // Called in either case: g_free accepts the null that is left when the keymap found no key.
    g_free(keys);
    gdk_event_set_device(event, keyboard());
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// The name a screen reader would get. ATK returns null for a widget without one, and a std::string
// must not be made from null, so that case becomes the empty string.
std::string accessibleName(Gtk::Widget& widget) {
    const char* name = atk_object_get_name(widget.get_accessible()->gobj());
    return name != nullptr ? name : "";
}

// Each test gets a window and a shell of its own over the one shared App. SetUp waits for a
// started main page, the test drives the widgets while runLoopUntil lets replies arrive, and
// TearDown signs out and takes the shell down. References to pages are good only while the page is
// on the navigation stack.
class SignInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Language and theme come before the shell, because the pages take their texts when they
        // are made and the tests compare them with the English ones.
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        // The access-code dialog belongs to the main page's tests.
        platform::PreferencesStore::shared().setBool(AuthProvider::kCodePromptShownKey, true);
        // The service outlives the single test. Dropping its recorded requests lets a test count
        // its own, such as exactly one POST to /api/login.
        app().service.clearRequests();
        window.set_default_size(420, 760);
        applier.emplace(themes(), GTK_WIDGET(window.gobj()));
        kit::useFrameClockOf(window);
        shell = std::make_unique<AppShell>(*app().state);
        window.add(*shell);
        window.show_all();
        // mainPage() is null until the root screen has made its page, and the tests use the result
        // without asking again. A failure here ends SetUp, and GoogleTest then does not run the
        // test's body.
        ASSERT_TRUE(runLoopUntil([&] { return mainPage() != nullptr && mainPage()->started(); }));
    }

    // Signs out while the shell is still there, so that the next test finds the shared state
    // signed out whatever this one did.
    void TearDown() override {
        runTask(app().state->auth->signout());
        // The shell goes before the log is read, so lines written while its pages are destroyed
        // are searched as well.
        shell.reset();
        applier.reset();
        // Passwords, codes and tokens in these tests carry "SECRET", for instance "wrong-SECRET "
        // and "acc-SECRET-1". One search thus covers what the user typed and what the service
        // returned, after refusals as well as successes.
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        }
    }

    static theme::ThemeController& themes() { return theme::ThemeController::instance(); }
    static App& app() { return App::instance(); }
    kit::NavigationStack& navigation() { return shell->navigation(); }

    // The main page at the bottom of the stack: inside the root screen, or the root itself
    // after a sign-in.
    VpnHomePage* mainPage() {
        // The root's type tells the two situations apart: after a sign-in the root is itself a
        // VpnHomePage, before it a RootDecider holds one.
        if (auto* page = dynamic_cast<VpnHomePage*>(&navigation().root())) {
            return page;
        }
        // Null when the root is neither type or the root screen has no main page yet, so callers
        // can poll this while the app starts.
        auto* root = dynamic_cast<RootDecider*>(&navigation().root());
        return root != nullptr ? dynamic_cast<VpnHomePage*>(root->mainPage()) : nullptr;
    }

    // The top page as a `Page`, or null if another kind is on top. Tests use it both to reach a
    // page and to check which one the user would see.
    template <class Page>
    Page* top() {
        return dynamic_cast<Page*>(&navigation().top());
    }

    // Relies on push putting the new page on top at once. The returned reference ends with the
    // page, so it must not be used after the page is popped or a sign-in has replaced the stack.
    SignInPage& pushSignIn() {
        navigation().push(std::make_unique<SignInPage>(shell->context()));
        return *top<SignInPage>();
    }

    // After a sign-in: one fresh main page is all the stack holds, signed in, and its drawer
    // offers "Logout" instead of "Log In".
    void expectSignedInOnAFreshMainPage(const VpnHomePage* before) {
        // Before a sign-in the root is the RootDecider, so this cast stays null until the stack
        // has been replaced. A failed ASSERT returns from this helper alone; the calling test goes
        // on.
        ASSERT_TRUE(runLoopUntil([&] { return dynamic_cast<VpnHomePage*>(&navigation().root()); }));
        EXPECT_EQ(navigation().depth(), 1u);
        VpnHomePage* page = mainPage();
        // `before` is compared as an address and not read through, since the page it points to may
        // be gone by now.
        EXPECT_NE(page, before);
        EXPECT_TRUE(app().state->auth->isAuthenticated());
        EXPECT_TRUE(page->drawerPanel().entry(l10n::TextKey::logout)->get_visible());
        EXPECT_FALSE(page->drawerPanel().entry(l10n::TextKey::logIn)->get_visible());
    }

    // The window as it looks now, named `name`_<language>_<theme>.
    void screenshot(const std::string& name) {
        // Language and theme are read at the moment of the call, giving names such as
        // "signin_code_fa_dark". Calling it twice with the same name in one look gives the same
        // name twice.
        test_support::saveScreenshot(
            GTK_WIDGET(window.gobj()), VORN_SCREENSHOT_DIR,
            name + "_" + themes().locale().value() +
                (themes().themeMode().value() == theme::ThemeMode::dark ? "_dark" : "_light"));
    }

    // Runs `show` once in each look the screens are reviewed in. Pages take their texts when
    // made, so `show` makes what it shows.
    void inEveryLook(const std::function<void()>& show) {
        // Four rounds: English light, English dark, Persian light, Persian dark. An ASSERT that
        // fails inside `show` leaves that round only, and the next look is still tried.
        for (const char* language : {"en", "fa"}) {
            for (auto mode : {theme::ThemeMode::light, theme::ThemeMode::dark}) {
                runTask(themes().changeLanguage(language));
                runTask(themes().setThemeMode(mode));
                show();
            }
        }
        // Puts back what SetUp had chosen, so code after the rounds sees the usual English, light
        // window.
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
    }

    // Declared first, so it is constructed before the window and before SetUp runs, and is
    // destroyed last. Lines from the building of the shell are therefore among those searched in
    // TearDown.
    testing::LogCapture log;
    Gtk::Window window;
    // Filled in SetUp once the language and theme are set, and emptied in TearDown while the
    // window it was given still exists.
    std::optional<theme::ThemeApplier> applier;
    std::unique_ptr<AppShell> shell;
};

TEST_F(SignInTest, TheDrawerOffersLogInOverTheOpenDrawerAndBackOrEscapeReturnToIt) {
    VpnHomePage& home = *mainPage();
    Gtk::Button* logIn = home.drawerPanel().entry(l10n::TextKey::logIn);
    ASSERT_NE(logIn, nullptr);
    EXPECT_TRUE(logIn->get_visible());
    EXPECT_FALSE(home.drawerPanel().entry(l10n::TextKey::logout)->get_visible());
    ASSERT_TRUE(home.titleBar().drawerButton().get_visible());
    home.titleBar().drawerButton().clicked();
    ASSERT_TRUE(home.drawer().isOpen());

    // The sign-in page is pushed over a main page whose drawer stays open, so `home` remains valid
    // and its drawer can be asked again after each return.
    logIn->clicked();
    SignInPage* page = top<SignInPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleBar().get_title(), "Sign In");
    EXPECT_EQ(accessibleName(page->backButton()), "Back");
    // The code tab comes first and is open.
    EXPECT_EQ(page->tabs().get_visible_child(), &page->codeTab());
    page->backButton().clicked();
    EXPECT_EQ(&navigation().top(), &navigation().root());
    EXPECT_TRUE(home.drawer().isOpen());

    logIn->clicked();
    page = top<SignInPage>();
    ASSERT_NE(page, nullptr);
    // The focus is put into a text field on purpose: Escape has to leave the page even while the
    // user is typing.
    page->codeField().entry().grab_focus();
    pressKey(window, GDK_KEY_Escape);
    EXPECT_EQ(&navigation().top(), &navigation().root());
    EXPECT_TRUE(home.drawer().isOpen());

    // Without a URL opener the chat cannot open, and the page says so.
    logIn->clicked();
    top<SignInPage>()->getKeyButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return shell->snackBar().showing(); }));
    EXPECT_EQ(shell->snackBar().message(), "Could not open Telegram.");
    // Takes the message away so that it is not still showing when the test ends.
    shell->snackBar().dismiss();
}

// Checked on submit only, and nothing of a refused form reaches the service.
TEST_F(SignInTest, EveryFormChecksItsFieldsOnSubmit) {
    enum class Form { code, email, signUp };
    struct Case {
        Form form;
        // Name, e-mail, password, confirmation (code in the first for the code form).
        std::vector<std::string> typed;
        // One message for each field, in the order of `typed`; an empty string means that the
        // field shows none.
        std::vector<std::string> messages;
    };
    // Each row breaks at least one rule, so no form here may be sent. The limits are met from both
    // sides: "secret" has six characters and passes, "12345" has five and fails. "  Al " fails
    // although it is five characters long, because two are left without the blanks, while "Ann"
    // passes. "secret " does not match "secret", so the confirmation is compared with its blanks.
    const std::vector<Case> cases = {
        {Form::code, {""}, {"Enter your code"}},
        {Form::code, {" \t "}, {"Enter your code"}},
        {Form::email, {"ann.example.org", "secret"}, {"Enter a valid email", ""}},
        {Form::email, {"", ""}, {"Enter a valid email", "Min 6 chars"}},
        {Form::email, {"a@b", "12345"}, {"", "Min 6 chars"}},
        // Characters count, not bytes: five letters of two bytes each are too few.
        {Form::email, {"a@b", "ééééé"}, {"", "Min 6 chars"}},
        {Form::signUp, {"  Al ", "a@b", "secret", "secret"}, {"Enter your name", "", "", ""}},
        {Form::signUp,
         {"Ann", "ann", "12345", "12345"},
         {"", "Enter a valid email", "Min 6 chars", ""}},
        {Form::signUp, {"Ann", "a@b", "secret", "secret "}, {"", "", "", "Passwords do not match"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.front());
        std::vector<kit::FormField*> fields;
        // Both ways to submit are covered: the sign-up form with its button, the two sign-in forms
        // with Enter.
        if (c.form == Form::signUp) {
            navigation().push(std::make_unique<SignUpPage>(shell->context()));
            SignUpPage& page = *top<SignUpPage>();
            fields = {&page.nameField(), &page.emailField(), &page.passwordField(),
                      &page.confirmField()};
            for (std::size_t i = 0; i < fields.size(); ++i) {
                fields[i]->entry().set_text(c.typed[i]);
            }
            page.createAccountButton().clicked();
        } else {
            SignInPage& page = pushSignIn();
            if (c.form == Form::code) {
                fields = {&page.codeField()};
            } else {
                page.tabs().set_visible_child(page.emailTab());
                fields = {&page.emailField(), &page.passwordField()};
            }
            // No message before the first submit.
            EXPECT_EQ(fields.front()->message(), "");
            for (std::size_t i = 0; i < fields.size(); ++i) {
                fields[i]->entry().set_text(c.typed[i]);
            }
            // Enter in the last field submits the tab's form.
            fields.back()->entry().activate();
        }
        // Gives the main loop time to run, so that a request sent by mistake would reach the
        // service before the check at the end.
        test_service::runLoopFor(50ms);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i]->message(), c.messages[i]) << "field " << i;
        }
        // Each case starts on a new page, without messages of the case before. The pop also has to
        // succeed, which it could not if the form had left for the root.
        ASSERT_TRUE(navigation().pop());
    }
    for (const char* path : {"/api/login", "/api/login_by_code", "/api/signup"}) {
        EXPECT_TRUE(app().service.requestsTo("POST", path).empty()) << path;
    }
}

TEST_F(SignInTest, AWrongPasswordShowsWhatTheServiceSaidAndKeepsThePage) {
    SignInPage& page = pushSignIn();
    page.tabs().set_visible_child(page.emailTab());
    // The delay keeps the request running long enough for the polling below to see the busy
    // buttons; an immediate answer could be over before the first look.
    app().service.answer(
        "POST", "/api/login",
        Answer::json(401, {{"message", "The email or password is incorrect."}}).withDelay(300ms));
    page.emailField().entry().set_text("  ann@example.org ");
    page.passwordField().entry().set_text("wrong-SECRET ");
    page.signInButton().clicked();
    // While it runs both forms' buttons are off and show a spinner; their names stay.
    ASSERT_TRUE(runLoopUntil([&] { return page.signInButton().busy(); }));
    EXPECT_FALSE(page.signInButton().get_sensitive());
    EXPECT_TRUE(page.codeLoginButton().busy());
    EXPECT_EQ(accessibleName(page.signInButton()), "Sign In");
    ASSERT_TRUE(runLoopUntil([&] { return !page.errorMessage().empty(); }));
    EXPECT_EQ(page.errorMessage(), kSomethingWentWrong);
    EXPECT_FALSE(page.signInButton().busy());
    EXPECT_TRUE(page.signInButton().get_sensitive());
    // Compares the address, so a new sign-in page in the old one's place would fail too.
    EXPECT_EQ(top<SignInPage>(), &page);
    EXPECT_FALSE(app().state->auth->isAuthenticated());
    // The e-mail goes trimmed, the password exactly as typed.
    const auto sent = app().service.requestsTo("POST", "/api/login");
    ASSERT_EQ(sent.size(), 1u);
    const Json body = Json::parse(sent[0].body);
    EXPECT_EQ(body["email"], "ann@example.org");
    EXPECT_EQ(body["password"], "wrong-SECRET ");
    screenshot("signin_email_refused");

    // The next submit clears the box before it asks.
    app().service.answer("POST", "/api/login", Answer::json(401, {}).withDelay(300ms));
    // The fields still hold the text of the first try, so this press passes the field checks and
    // starts a second request. Its reply has no message in the body and leads to the same text.
    page.signInButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return page.signInButton().busy(); }));
    // Looked at while the second request is running. After the reply the box is filled again, and
    // a page that had kept the old text could not be told apart.
    EXPECT_EQ(page.errorMessage(), "");
    ASSERT_TRUE(runLoopUntil([&] { return !page.errorMessage().empty(); }));
}

TEST_F(SignInTest, AGoodEmailSignInWithTheKeyboardLeavesForAFreshMainPageSignedIn) {
    // Kept to prove later that the main page after the sign-in is another object than this one.
    VpnHomePage* before = mainPage();
    before->titleBar().drawerButton().clicked();
    before->drawerPanel().entry(l10n::TextKey::logIn)->clicked();
    SignInPage& page = *top<SignInPage>();
    page.tabs().set_visible_child(page.emailTab());

    // Tab walks the e-mail form in reading order, as laid out.
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    // The starting point of the walk. `order` begins with the control after it, so the first Tab
    // must arrive at the password and the sixth at "Sign up".
    page.emailField().entry().grab_focus();
    const std::vector<Gtk::Widget*> order = {
        &page.passwordField().entry(), &page.passwordField().showSecretButton(),
        &page.rememberMeBox(),         &page.forgotPasswordButton(),
        &page.signInButton(),          &page.signUpButton()};
    for (Gtk::Widget* next : order) {
        pressKey(window, GDK_KEY_Tab);
        EXPECT_EQ(window.get_focus(), next) << accessibleName(*next);
    }
    EXPECT_EQ(accessibleName(page.passwordField().showSecretButton()), "Show password");
    EXPECT_EQ(accessibleName(page.passwordField().entry()), "Password");
    EXPECT_EQ(accessibleName(page.forgotPasswordButton()), "Forgot password?");
    EXPECT_TRUE(page.passwordField().obscured());
    page.passwordField().showSecretButton().clicked();
    EXPECT_FALSE(page.passwordField().obscured());

    app().service.answer("POST", "/api/login", signedIn("Ann"));
    page.emailField().entry().set_text("ann@example.org");
    page.passwordField().entry().set_text("pw-SECRET-1");
    page.rememberMeBox().set_active(true);
    page.passwordField().entry().grab_focus();
    // Return is pressed in the password field, the last text field of the form, with no click on
    // the button.
    pressKey(window, GDK_KEY_Return);
    // From here on the sign-in page is off the stack, so the checks below ask the state objects
    // and no longer `page`.
    expectSignedInOnAFreshMainPage(before);
    EXPECT_TRUE(app().state->auth->rememberMe());
    EXPECT_EQ(app().state->auth->user()->name, "Ann");
}

TEST_F(SignInTest, AGoodCodeSignInLeavesForAFreshMainPageSignedIn) {
    VpnHomePage* before = mainPage();
    // The code tab is the one a new page opens with, so its field can take the focus without a
    // change of tab.
    SignInPage& page = pushSignIn();
    app().service.answer("POST", "/api/login_by_code", signedIn("Bob"));
    page.codeField().entry().set_text("  code-SECRET-2 ");
    page.codeField().entry().grab_focus();
    pressKey(window, GDK_KEY_Return);
    expectSignedInOnAFreshMainPage(before);
    const auto sent = app().service.requestsTo("POST", "/api/login_by_code");
    ASSERT_EQ(sent.size(), 1u);
    // Only the surrounding blanks go; small letters stay small.
    EXPECT_EQ(Json::parse(sent[0].body)["code"], "code-SECRET-2");
    EXPECT_EQ(app().state->auth->user()->name, "Bob");
}

TEST_F(SignInTest, SignUpReplacesOnlyItselfWithAMainPage) {
    SignInPage& signIn = pushSignIn();
    signIn.tabs().set_visible_child(signIn.emailTab());
    signIn.signUpButton().clicked();
    SignUpPage* page = top<SignUpPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleBar().get_title(), "Create Account");

    // "Sign In" takes this page's place; "Sign up" comes back to a new one.
    page->signInButton().clicked();
    // Three pages: the root, the first sign-in page and a new one where the sign-up page was.
    // Pushing instead of replacing would give four.
    EXPECT_EQ(navigation().depth(), 3u);
    ASSERT_NE(top<SignInPage>(), nullptr);
    // This one is pushed, so the stack is now the root, two sign-in pages and the sign-up page.
    // The main page that later replaces the sign-up page leaves the depth at four.
    top<SignInPage>()->signUpButton().clicked();
    // The old pointer belonged to the page that was replaced, so it is set anew before it is used.
    page = top<SignUpPage>();
    ASSERT_NE(page, nullptr);

    app().service.answer("POST", "/api/signup",
                         Answer::json(422, {{"message", "taken"}}).withDelay(300ms));
    page->nameField().entry().set_text(" Ann Lee ");
    page->emailField().entry().set_text(" ann@example.org ");
    // Password and confirmation carry the same blanks, so they match as typed. The blanks are
    // there for the check of the sent body below.
    page->passwordField().entry().set_text(" pw-SECRET-3 ");
    page->confirmField().entry().set_text(" pw-SECRET-3 ");
    page->createAccountButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return page->createAccountButton().busy(); }));
    ASSERT_TRUE(runLoopUntil([&] { return !page->errorMessage().empty(); }));
    EXPECT_EQ(page->errorMessage(), kSomethingWentWrong);
    EXPECT_FALSE(page->createAccountButton().busy());

    app().service.answer("POST", "/api/signup", signedIn("Ann Lee", 201));
    // Submits the same text again, this time with Enter in the last field, so the button and the
    // key are both tried.
    page->confirmField().entry().activate();
    // Asks for the top page and not for mainPage(), which looks at the root and would return the
    // first main page at once.
    ASSERT_TRUE(runLoopUntil([&] { return top<VpnHomePage>() != nullptr; }));
    // Below the new main page: the first one and the sign-in page it came from.
    EXPECT_EQ(navigation().depth(), 4u);
    EXPECT_TRUE(app().state->auth->isAuthenticated());
    EXPECT_TRUE(top<VpnHomePage>()->drawerPanel().entry(l10n::TextKey::logout)->get_visible());
    const auto sent = app().service.requestsTo("POST", "/api/signup");
    // The refused request and the accepted one. The body is taken from the second.
    ASSERT_EQ(sent.size(), 2u);
    const Json body = Json::parse(sent[1].body);
    EXPECT_EQ(body["name"], "Ann Lee");
    EXPECT_EQ(body["email"], "ann@example.org");
    // Unlike sign-in, the new password loses its blanks.
    EXPECT_EQ(body["password"], "pw-SECRET-3");
}

TEST_F(SignInTest, TheResetRequestStartsWithThePagesEmailAndSaysWhenItIsSent) {
    SignInPage& page = pushSignIn();
    page.tabs().set_visible_child(page.emailTab());
    page.emailField().entry().set_text("  ann@example.org ");
    page.forgotPasswordButton().clicked();
    // The dialog is open from the moment this pointer is set until it is null again. The reference
    // taken next must not be used after that.
    ASSERT_TRUE(runLoopUntil([&] { return page.forgotPasswordDialog() != nullptr; }));
    ForgotPasswordDialog& dialog = *page.forgotPasswordDialog();
    EXPECT_EQ(dialog.get_title(), "Forgot Password");
    EXPECT_EQ(dialog.get_transient_for(), &window);
    EXPECT_TRUE(dialog.get_modal());
    EXPECT_EQ(dialog.emailField().text(), "ann@example.org");

    dialog.emailField().entry().set_text("ann");
    dialog.sendButton().clicked();
    // An address without "@" is stopped in the dialog itself: the message appears and the service
    // has no request to show for it.
    ASSERT_TRUE(runLoopUntil([&] { return !dialog.errorMessage().empty(); }));
    EXPECT_EQ(dialog.errorMessage(), "Enter a valid email");
    EXPECT_TRUE(app().service.requestsTo("POST", "/api/password/email").empty());

    // A refusal keeps the dialog open with the message; both buttons are off meanwhile.
    app().service.answer("POST", "/api/password/email",
                         Answer::json(500, {{"message", "down"}}).withDelay(300ms));
    dialog.emailField().entry().set_text(" ann@example.org ");
    dialog.emailField().entry().activate();
    ASSERT_TRUE(runLoopUntil([&] { return dialog.isSending(); }));
    EXPECT_FALSE(dialog.cancelButton().get_sensitive());
    EXPECT_FALSE(dialog.sendButton().get_sensitive());
    ASSERT_TRUE(runLoopUntil([&] { return !dialog.isSending(); }));
    EXPECT_EQ(dialog.errorMessage(), kSomethingWentWrong);
    EXPECT_TRUE(dialog.cancelButton().get_sensitive());
    // The same dialog is still there, so the address typed into it is kept for another try.
    EXPECT_EQ(page.forgotPasswordDialog(), &dialog);

    app().service.answer("POST", "/api/password/email", Answer::json(200, Json::object()));
    // Sends the text left from the refused try, blanks included. The second request recorded below
    // shows that they are removed before sending.
    dialog.sendButton().clicked();
    // Success closes the dialog first; the confirmation then appears in the shell's snack bar.
    // `dialog` is not used after this line.
    ASSERT_TRUE(runLoopUntil([&] { return page.forgotPasswordDialog() == nullptr; }));
    ASSERT_TRUE(runLoopUntil([&] { return shell->snackBar().showing(); }));
    EXPECT_EQ(shell->snackBar().message(), "Reset instructions have been sent to your email.");
    const auto sent = app().service.requestsTo("POST", "/api/password/email");
    // The 500 and the 200. The try with "ann" is not among them.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Json::parse(sent[1].body)["email"], "ann@example.org");
    // Dismissed so that the check after "Cancel" means something: a bar showing then would have to
    // be a new one.
    shell->snackBar().dismiss();

    // "Cancel" closes it without asking, and the next one starts from the page again.
    page.forgotPasswordButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return page.forgotPasswordDialog() != nullptr; }));
    EXPECT_EQ(page.forgotPasswordDialog()->emailField().text(), "ann@example.org");
    page.forgotPasswordDialog()->cancelButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return page.forgotPasswordDialog() == nullptr; }));
    EXPECT_FALSE(shell->snackBar().showing());
    EXPECT_EQ(app().service.requestsTo("POST", "/api/password/email").size(), 2u);
}

// A second operation meeting a running one is answered "done" at once without being sent: were
// it submitted, the page would leave signed out and the running one's refusal would be lost.
TEST_F(SignInTest, WhileASignInRunsNoKeySubmitsAnythingElse) {
    SignInPage& page = pushSignIn();
    page.tabs().set_visible_child(page.emailTab());
    // The refusal has to come after all eight actions below, which take at least 8 x 20 = 160 ms,
    // so 1500 ms leaves room. The other two paths would answer with success, which makes a wrongly
    // sent request easy to notice.
    app().service.answer("POST", "/api/login", Answer::json(401, {}).withDelay(1500ms));
    app().service.answer("POST", "/api/login_by_code", signedIn("Bob"));
    app().service.answer("POST", "/api/password/email", Answer::json(200, Json::object()));
    // The fields of both tabs get text that passes their checks. Otherwise a field check could be
    // what stops a submit, and the test would prove nothing about the running sign-in.
    page.emailField().entry().set_text("ann@example.org");
    page.passwordField().entry().set_text("wrong-SECRET");
    page.codeField().entry().set_text("code-SECRET-2");
    page.signInButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return app().state->auth->isLoading(); }));
    // The reset would be answered "sent" too: its link is off while the sign-in runs.
    EXPECT_FALSE(page.forgotPasswordButton().get_sensitive());
    // The dialog is made directly, over the same auth object as the page, so it meets the sign-in
    // that the page started.
    CodeLoginDialog dialog(*app().state->auth, "https://t.me/example");
    kit::makeModalFor(dialog, window);
    dialog.show();
    dialog.codeField().set_text("code-SECRET-4");
    EXPECT_FALSE(dialog.okButton().get_sensitive());

    // The buttons are clicked by call even though they are off. GTK emits the clicked signal of an
    // insensitive button all the same, so this also tries the handlers behind the buttons and not
    // just their look.
    const std::vector<std::pair<const char*, std::function<void()>>> keys = {
        {"Enter in the e-mail", [&] { page.emailField().entry().activate(); }},
        {"Enter in the password", [&] { page.passwordField().entry().activate(); }},
        {"Enter in the code", [&] { page.codeField().entry().activate(); }},
        {"Sign In", [&] { page.signInButton().clicked(); }},
        {"Log In With Code", [&] { page.codeLoginButton().clicked(); }},
        {"Forgot password?", [&] { page.forgotPasswordButton().clicked(); }},
        {"the dialog's OK", [&] { dialog.okButton().clicked(); }},
        {"Enter in the dialog", [&] { dialog.codeField().activate(); }},
    };
    for (const auto& [name, press] : keys) {
        press();
        test_service::runLoopFor(20ms);
        // An ASSERT, because the remaining actions reach into `page`: had it left the stack, they
        // would touch a page that may no longer exist.
        ASSERT_EQ(top<SignInPage>(), &page) << name;
        EXPECT_EQ(page.forgotPasswordDialog(), nullptr) << name;
        EXPECT_TRUE(dialog.get_visible()) << name;
    }
    // Proves that the whole list was tried during the sign-in. On a very slow machine the test
    // fails here with a clear reason instead of passing without having tested anything.
    ASSERT_TRUE(app().state->auth->isLoading()) << "the sign-in ended before every key was tried";
    ASSERT_TRUE(runLoopUntil([&] { return !app().state->auth->isLoading(); }));
    // The end of loading and the page's reaction to it may fall into different turns of the main
    // loop, so it gets a moment more before the result is checked.
    test_service::runLoopFor(50ms);
    ASSERT_EQ(top<SignInPage>(), &page);
    EXPECT_EQ(page.errorMessage(), kSomethingWentWrong);
    EXPECT_FALSE(app().state->auth->isAuthenticated());
    EXPECT_TRUE(dialog.get_visible());
    // The refusal belongs to the page's sign-in and is shown there; the dialog, which asked
    // nothing, stays without a message.
    EXPECT_EQ(dialog.errorMessage(), "");
    EXPECT_EQ(app().service.requestsTo("POST", "/api/login").size(), 1u);
    for (const char* path : {"/api/login_by_code", "/api/password/email"}) {
        EXPECT_TRUE(app().service.requestsTo("POST", path).empty()) << path;
    }
    // Once it has ended, all is on again.
    EXPECT_TRUE(page.forgotPasswordButton().get_sensitive());
    EXPECT_TRUE(dialog.okButton().get_sensitive());
    dialog.hide();
}

TEST_F(SignInTest, WhileASignUpRunsNoFieldSubmitsItAgain) {
    navigation().push(std::make_unique<SignUpPage>(shell->context()));
    SignUpPage& page = *top<SignUpPage>();
    app().service.answer("POST", "/api/signup", Answer::json(422, {}).withDelay(1500ms));
    page.nameField().entry().set_text("Ann Lee");
    page.emailField().entry().set_text("ann@example.org");
    page.passwordField().entry().set_text("pw-SECRET-3");
    page.confirmField().entry().set_text("pw-SECRET-3");
    page.createAccountButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return app().state->auth->isLoading(); }));
    // Enter is tried in all four fields, not just in the last one, and each holds text that passes
    // the checks. A second request would therefore be sent if the running sign-up did not prevent
    // it.
    for (kit::FormField* field :
         {&page.nameField(), &page.emailField(), &page.passwordField(), &page.confirmField()}) {
        field->entry().activate();
        test_service::runLoopFor(20ms);
        ASSERT_EQ(top<SignUpPage>(), &page) << field->entry().get_accessible()->get_name();
    }
    ASSERT_TRUE(app().state->auth->isLoading()) << "the sign-up ended before every key was tried";
    ASSERT_TRUE(runLoopUntil([&] { return !app().state->auth->isLoading(); }));
    test_service::runLoopFor(50ms);
    ASSERT_EQ(top<SignUpPage>(), &page);
    EXPECT_EQ(page.errorMessage(), kSomethingWentWrong);
    EXPECT_FALSE(app().state->auth->isAuthenticated());
    // One request for five tries: the click that started it and Enter in four fields.
    EXPECT_EQ(app().service.requestsTo("POST", "/api/signup").size(), 1u);
}

TEST_F(SignInTest, UnderThreeHundredFiftyWideRememberMeAndForgotPasswordStack) {
    SignInPage& page = pushSignIn();
    page.tabs().set_visible_child(page.emailTab());
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    // SetUp made the window 420 wide, which is over the limit, so the row starts side by side.
    EXPECT_EQ(page.rememberRow().get_orientation(), Gtk::ORIENTATION_HORIZONTAL);
    window.resize(330, 700);
    // The new size reaches the page through the main loop, so the change is waited for and not
    // read right after resize.
    ASSERT_TRUE(runLoopUntil(
        [&] { return page.rememberRow().get_orientation() == Gtk::ORIENTATION_VERTICAL; }));
    // The link comes under the box once the row is laid out again.
    EXPECT_TRUE(runLoopUntil([&] {
        // Both positions are measured from the window's corner, which makes them comparable
        // although the widgets may have different parents. `x` is required by the call and not
        // used.
        int boxY = 0;
        int linkY = 0;
        int x = 0;
        page.rememberMeBox().translate_coordinates(window, 0, 0, x, boxY);
        page.forgotPasswordButton().translate_coordinates(window, 0, 0, x, linkY);
        return linkY > boxY;
    }));
    screenshot("signin_email_narrow");
    // Back over the limit, to show that the row also returns to one line and does not stay
    // stacked.
    window.resize(420, 760);
    ASSERT_TRUE(runLoopUntil(
        [&] { return page.rememberRow().get_orientation() == Gtk::ORIENTATION_HORIZONTAL; }));
}

TEST_F(SignInTest, InArabicThePagesRunRightToLeft) {
    runTask(themes().changeLanguage("ar"));
    SignInPage& page = pushSignIn();
    EXPECT_EQ(page.titleBar().get_title(), "تسجيل الدخول");
    EXPECT_EQ(accessibleName(page.backButton()), "رجوع");
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    int x = 0;
    int y = 0;
    page.backButton().translate_coordinates(window, 0, 0, x, y);
    // In a right-to-left layout the back button is at the right end of the title bar. At a width
    // of 420 its left edge must lie beyond 210.
    EXPECT_GT(x, window.get_allocated_width() / 2);
    page.tabs().set_visible_child(page.emailTab());
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    int boxX = 0;
    int linkX = 0;
    page.rememberMeBox().translate_coordinates(window, 0, 0, boxX, y);
    page.forgotPasswordButton().translate_coordinates(window, 0, 0, linkX, y);
    // The box comes first in reading order, so it must be to the right of the link. In English the
    // order is the reverse.
    EXPECT_GT(boxX, linkX);
    // Saved with the language in its name, so it does not replace the English and Persian pictures
    // of the same form.
    screenshot("signin_email");
    runTask(themes().changeLanguage("en"));
}

TEST_F(SignInTest, EveryFormInEveryLook) {
    inEveryLook([&] {
        SignInPage& page = pushSignIn();
        // Submits the empty code field, so the picture shows the form with its message. No request
        // is sent.
        page.codeLoginButton().clicked();
        screenshot("signin_code");
        page.tabs().set_visible_child(page.emailTab());
        page.emailField().entry().set_text("ann@example.org");
        page.passwordField().entry().set_text("12345");
        // "12345" is one character short, so this press shows the message under the password and
        // sends nothing. The six letters of "secret" further down get through and start the
        // request for the busy picture.
        page.signInButton().clicked();
        screenshot("signin_email");
        // While it signs in: both buttons spin and "Forgot password?" is off.
        app().service.answer("POST", "/api/login", Answer::json(401, {}).withDelay(800ms));
        page.passwordField().entry().set_text("secret");
        page.signInButton().clicked();
        ASSERT_TRUE(runLoopUntil([&] { return app().state->auth->isLoading(); }));
        test_service::runLoopFor(100ms);
        screenshot("signin_email_busy");
        // The reset link is off while the sign-in runs, so the dialog can be opened only after it
        // has ended.
        ASSERT_TRUE(runLoopUntil([&] { return !app().state->auth->isLoading(); }));

        page.forgotPasswordButton().clicked();
        ASSERT_TRUE(runLoopUntil([&] { return page.forgotPasswordDialog() != nullptr; }));
        ForgotPasswordDialog& dialog = *page.forgotPasswordDialog();
        dialog.emailField().entry().set_text("ann");
        dialog.sendButton().clicked();
        ASSERT_TRUE(runLoopUntil([&] { return !dialog.errorMessage().empty(); }));
        test_service::runLoopFor(200ms);
        // The dialog is a window of its own, so screenshot(), which draws the main window, cannot
        // be used. The name is built in the same way, for example "signin_reset_en_light".
        test_support::saveScreenshot(
            GTK_WIDGET(dialog.gobj()), VORN_SCREENSHOT_DIR,
            std::string("signin_reset_") + themes().locale().value() +
                (themes().themeMode().value() == theme::ThemeMode::dark ? "_dark" : "_light"));
        dialog.cancelButton().clicked();
        // The modal dialog has to be gone before the test goes on with the page below it.
        ASSERT_TRUE(runLoopUntil([&] { return page.forgotPasswordDialog() == nullptr; }));

        page.signUpButton().clicked();
        SignUpPage& signUp = *top<SignUpPage>();
        signUp.nameField().entry().set_text("Ann Lee");
        signUp.emailField().entry().set_text("ann@example.org");
        signUp.passwordField().entry().set_text("secret");
        // One letter more than the password, so the picture shows the message for a confirmation
        // that does not match.
        signUp.confirmField().entry().set_text("secrets");
        signUp.createAccountButton().clicked();
        screenshot("signup");
        // Drops the sign-up and sign-in pages, so the next look starts from the root with new
        // pages in its own language. References to these pages end here.
        navigation().backToRoot();
    });
}

}  // namespace
}  // namespace vorn::ui
