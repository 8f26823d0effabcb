// Tests the admin console as an administrator meets it, on real widgets under Xvfb: the pages
// build their own admin client, which talks to the in-process REST test service over HTTP, with
// the session in a private gnome-keyring (tests/tools/with-secret-service) reached through the
// secure-storage plug-in on the app's messenger. Forms are filled through their inputs and
// accepted as a user would; what went on the wire is read from the service's record, body text
// and key order included. Screenshots of every tab and dialog land under the build tree.
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>
#include <handy.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/settings.h"
#include "app/core/testing/run_task.h"
#include "app/platform/app_messenger.h"
#include "app/providers/auth_provider.h"
#include "app/services/auth_service.h"
#include "app/theme/theme_applier.h"
#include "app/theme/theme_controller.h"
#include "app/ui/admin/admin_audit_logs_page.h"
#include "app/ui/admin/admin_bytes.h"
#include "app/ui/admin/admin_devices_page.h"
#include "app/ui/admin/admin_failure.h"
#include "app/ui/admin/admin_home_page.h"
#include "app/ui/admin/admin_list_parts.h"
#include "app/ui/admin/admin_plans_page.h"
#include "app/ui/admin/admin_servers_page.h"
#include "app/ui/admin/admin_users_page.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "tests/support/fake_desktop_portal.h"
#include "tests/support/frame_count.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/screenshot.h"
#include "tests/support/secure_storage_messenger.h"
#include "tests/support/test_service.h"

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui {
namespace {

using namespace std::chrono_literals;
using core::testing::runTask;
using test_service::Answer;
using test_service::runLoopUntil;
using test_service::TestService;
using Tab = AdminHomePage::Tab;

// One run of the program: one messenger, one sign-in state, one service.
struct App {
    // The order matters: the settings carry the service's address and the messenger carries the
    // secure storage, and both must stand before AuthService stores the tokens. The members are
    // constructed before this body runs, so the service already has its address.
    App() {
        core::Settings settings = core::defaultSettings();
        settings.apiBaseUrl = service.baseUrl();
        core::setAppSettings(settings);
        platform::setAppMessenger(test_support::messengerWithSecureStorage());
        kit::initializeToolkit();
        state.auth = std::make_shared<AuthProvider>();
        runTask(AuthService().setTokens("acc-1", std::chrono::system_clock::now() + 1h, "ref-1"));
    }

    // Made on first use and never deleted, so all tests in the program share its service, sign-in
    // state and tokens. What one test changes there the next one finds, which is why SetUp() puts
    // so much back.
    static App& instance() {
        static App* app = new App();
        return *app;
    }

    // Owns the desktop portal's name on the private bus, so that no real portal is started
    // there; the desktop prefers light.
    theme::testing::FakeDesktopPortal portal{0};
    TestService service;
    AppState state;
};

// A text as the reader sees it: the invisible direction isolates around values left out.
std::string withoutIsolates(std::string text) {
    for (const char* mark : {"\u2066", "\u2067", "\u2068", "\u2069"}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            // Each mark is one character but three bytes in UTF-8. Taking the mark's own length
            // removes all of them; erasing a single byte would leave broken text that matches
            // nothing.
            text.erase(at, std::string_view(mark).size());
        }
    }
    return text;
}

// Every text a widget shows, its own and its descendants' (internal children included), in
// tree order.
void collectTexts(GtkWidget* widget, std::vector<std::string>& texts) {
    // Visibility is not asked for, so a label inside a hidden widget counts as well; a test that
    // cares whether something can be seen has to check that separately.
    if (GTK_IS_LABEL(widget)) {
        texts.push_back(withoutIsolates(gtk_label_get_text(GTK_LABEL(widget))));
    }
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer found) {
                collectTexts(child, *static_cast<std::vector<std::string>*>(found));
            },
            &texts);
    }
}

std::vector<std::string> textsOf(Gtk::Widget& widget) {
    std::vector<std::string> texts;
    collectTexts(GTK_WIDGET(widget.gobj()), texts);
    return texts;
}

// Compares whole texts, not parts, so looking for "Code: " would not find "Code: ANN1". Since
// textsOf() has removed the direction isolates, the expected text is written without them.
bool shows(Gtk::Widget& widget, const std::string& text) {
    for (const std::string& shown : textsOf(widget)) {
        if (shown == text) {
            return true;
        }
    }
    return false;
}

// Whether a list under `widget` shows its loading bar.
bool loading(GtkWidget* widget) {
    // gtk_widget_get_visible reads the bar's own flag and not that of its parents, so a bar
    // running on a tab that is not in front counts as loading too.
    if (GTK_IS_PROGRESS_BAR(widget) && gtk_widget_get_visible(widget)) {
        return true;
    }
    // gtk_container_forall cannot be stopped early, so the callback keeps what was found: once
    // this is true, the || skips the walk into the remaining children.
    bool found = false;
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer any) {
                *static_cast<bool*>(any) = *static_cast<bool*>(any) || loading(child);
            },
            &found);
    }
    return found;
}

// The first button under `widget` whose label or accessible name is `name`.
Gtk::Button* findButton(Gtk::Widget& widget, const std::string& name) {
    // Goes depth first and tests a button before its children, so with one "Delete" on each card
    // the first card's wins. The tests that press such a button rely on this to know which record
    // they act on.
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
        if (button->get_label() == name || button->get_accessible()->get_name() == name) {
            return button;
        }
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        // get_children() leaves out internal children, which collectTexts() includes, so shows()
        // can find a button's text while the button is not found here.
        for (Gtk::Widget* child : container->get_children()) {
            if (Gtk::Button* found = findButton(*child, name)) {
                return found;
            }
        }
    }
    return nullptr;
}

Json page(Json data, int current = 1, int last = 1) {
    return {{"data", std::move(data)}, {"current_page", current}, {"last_page", last}};
}

// In each of these lists the last record is sparse, so that the list tests also meet missing keys.
// Here Basic has no price or interval and reads "basic • 0 • -", and Pro has a null currency.
const Json kPlans = Json::array({{{"id", 4},
                                  {"key", "pro"},
                                  {"name", "Pro"},
                                  {"price_cents", 999},
                                  {"currency", nullptr},
                                  {"interval", "month"},
                                  {"traffic_limit", 0},
                                  {"devices_number", 3}},
                                 {{"id", 5}, {"key", "basic"}, {"name", "Basic"}}});
// 1536 and 512 bytes fall on either side of the first unit step and read "1.50 KB" and "512 B". Bo
// has no plan, which gives the form for assigning one its empty case.
const Json kUsers = Json::array({{{"id", 7},
                                  {"name", "Ann Lee"},
                                  {"email", "ann@example.com"},
                                  {"code", "ANN1"},
                                  {"active", true},
                                  {"plan_id", 5},
                                  {"subscription", "active"},
                                  {"devices_count", 2},
                                  {"download_bytes", 1536},
                                  {"upload_bytes", 512}},
                                 {{"id", 8}, {"name", "Bo"}, {"email", "bo@example.com"}}});
// Device 11 has a user and so offers "Detach User"; device 12 has none and offers "Attach User".
// That lets a test find either button by name alone. 5368709120 is 5 × 1024³, shown as "5.00 GB".
const Json kDevices = Json::array({{{"id", 11},
                                    {"device_uid", "dev-attached"},
                                    {"user_id", 7},
                                    {"user", {{"name", "Ann Lee"}, {"email", "ann@example.com"}}},
                                    {"platform", "linux"},
                                    {"xray_email", "ann@vpn"},
                                    {"download_bytes", 5368709120},
                                    {"upload_bytes", 2097152},
                                    {"last_seen_at", "2026-12-01 10:00:00"},
                                    {"active", false}},
                                   {{"id", 12}, {"device_uid", "dev-free"}, {"active", true}}});
// The two flow values of Frankfurt differ, so a save shows which one wins: both keys go out with
// the value of flow. The second server's blank payment type must come back unchanged instead of
// becoming "free" or "paid".
const Json kServers = Json::array({{{"id", 21},
                                    {"name", "Frankfurt"},
                                    {"host", "de.example.net"},
                                    {"port", 443},
                                    {"country", "Germany"},
                                    {"server_Payment_type", "paid"},
                                    {"public", false},
                                    {"traffic_used", 100},
                                    {"traffic_limit", 5368709120},
                                    {"available", true},
                                    {"flow", "xtls-rprx-vision"},
                                    {"ssh_vless_flow", "old"}},
                                   {{"id", 22}, {"name", "Odd"}, {"server_Payment_type", ""}}});
// The second entry's old_values is a text where the first has an object; the page must then leave
// the "Old" line out and still show the entry.
const Json kLogs = Json::array({{{"id", 1},
                                 {"action", "user.updated"},
                                 {"auditable_type", "User"},
                                 {"auditable_id", 7},
                                 {"user_id", 1},
                                 {"ip_address", "203.0.113.5"},
                                 {"created_at", "2026-12-16 09:00:00"},
                                 {"old_values", {{"name", "Ann"}, {"active", false}}},
                                 {"new_values", {{"name", "Ann Lee"}, {"active", true}}}},
                                {{"id", 2}, {"old_values", "x"}}});

// Gives each test its own window and console on top of the one shared App. SetUp() restores the
// shared state before it opens the console, because opening already loads the plans; TearDown()
// takes the console down while the window, snack bar and context it uses are still there.
class AdminConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The theme controller is a singleton and keeps what the last test chose: the byte test,
        // for one, ends in Russian.
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        signIn(true);
        // Request counts start at zero for each test, so a test can expect exactly one plan
        // request from the opening of the console.
        service().clearRequests();
        // Answers requests that have no answer of their own, such as the forms' POST and PUT. The
        // lists below are set again every time because tests replace them.
        service().setDefaultAnswer(Answer::json(200, {{"id", 1}}));
        service().answer("GET", "/api/admin/plans", Answer::json(200, page(kPlans, 1, 1)));
        // The answer says page 2 of 5 whichever page is asked for. From there both pager buttons
        // can be pressed, and "next" must ask for page 3.
        service().answer("GET", "/api/admin/users", Answer::json(200, page(kUsers, 2, 5)));
        service().answer("GET", "/api/admin/devices", Answer::json(200, page(kDevices)));
        // The servers arrive as a bare array without paging, the audit entries under "data"
        // without page numbers; the list tabs have to take all of these forms.
        service().answer("GET", "/api/admin/servers", Answer::json(200, kServers));
        service().answer("GET", "/api/admin/audit-logs/paginate-last",
                         Answer::json(200, {{"data", kLogs}}));
        shell.add_overlay(snackBar);
        window.set_default_size(480, 760);
        window.add(shell);
        // The applier needs the window's GtkWidget, so it is made here and not with the members,
        // and TearDown() drops it while the window still exists.
        applier.emplace(themes(), GTK_WIDGET(window.gobj()));
        openConsole();
    }

    void TearDown() override {
        closeConsole();
        applier.reset();
    }

    static theme::ThemeController& themes() { return theme::ThemeController::instance(); }
    static TestService& service() { return App::instance().service; }

    // Only replaces the user in the shared sign-in state; the tokens stored by App are not
    // touched. An open console reacts to the change, which the access test uses.
    static void signIn(bool administrator) {
        User user;
        user.id = 1;
        user.name = "Admin";
        user.isAdmin = administrator;
        runTask(App::instance().state.auth->setUserFromApiData(user));
    }

    // Builds a fresh page, which loads its first tab with the language, theme and user in force
    // now. References to an earlier page or its tabs do not survive the closeConsole() that comes
    // before this.
    void openConsole() {
        home = std::make_unique<AdminHomePage>(context);
        shell.add(*home);
        window.show_all();
        settle();
    }

    void closeConsole() {
        if (home) {
            // Taken out of its parent before it is destroyed. The call names Gtk::Container
            // because Gtk::Bin declares a remove() without arguments that hides the one taking a
            // widget.
            shell.Gtk::Container::remove(*home);
            home.reset();
        }
        settle();
    }

    // Runs the loop until nothing is loading and the answers have been shown.
    void settle() {
        // The fixed wait comes first: a load just asked for may not have shown its bar yet, and
        // the check below would pass before it began.
        test_service::runLoopFor(100ms);
        // Only what shows a loading bar is waited for. The user choices of the devices tab load
        // without one, so a test that needs them waits for them itself.
        EXPECT_TRUE(runLoopUntil([this] { return !loading(GTK_WIDGET(window.gobj())); }));
        while (gtk_events_pending()) {
            gtk_main_iteration_do(false);
        }
    }

    // Brings a tab to the front, waits for its load and hands out its page as its real type. The
    // page belongs to the console: closeConsole(), and with it screenshotsInEveryLook(), ends the
    // reference.
    template <class Page>
    Page& show(Tab tab) {
        home->selectTab(tab);
        settle();
        auto* shown = dynamic_cast<Page*>(home->currentPage());
        EXPECT_NE(shown, nullptr);
        return *shown;
    }

    std::vector<test_service::RecordedRequest> sent(const char* method, const char* path) {
        return service().requestsTo(method, path);
    }

    // Accepts the open form and waits until its request has gone out.
    void accept(AdminFormDialog& form, const char* method, const char* path) {
        // Several rows send to the same path, so only a count above the earlier one proves a new
        // request. Use this only for forms that must send; where nothing may go out it would wait
        // until the time limit.
        const std::size_t before = sent(method, path).size();
        form.response(Gtk::RESPONSE_OK);
        ASSERT_TRUE(runLoopUntil([&] { return sent(method, path).size() > before; })) << path;
        settle();
    }

    static Gtk::Entry& entry(AdminFormDialog& form, const std::string& label) {
        auto* found = dynamic_cast<Gtk::Entry*>(form.input(label));
        EXPECT_NE(found, nullptr) << label;
        return *found;
    }
    // Choices are set and read by id, such as "4" for plan 4. An empty id is read both when the
    // empty choice is taken and when nothing is chosen.
    static Gtk::ComboBoxText& choice(AdminFormDialog& form, const std::string& label) {
        auto* found = dynamic_cast<Gtk::ComboBoxText*>(form.input(label));
        EXPECT_NE(found, nullptr) << label;
        return *found;
    }
    static Gtk::Switch& toggle(AdminFormDialog& form, const std::string& label) {
        auto* found = dynamic_cast<Gtk::Switch*>(form.input(label));
        EXPECT_NE(found, nullptr) << label;
        return *found;
    }

    void screenshot(Gtk::Widget& widget, const std::string& name) {
        test_support::saveScreenshot(GTK_WIDGET(widget.gobj()), VORN_SCREENSHOT_DIR, name);
    }

    // For every look: the console opens anew on `tab`, `open` may open a dialog, and the picture
    // is taken of the dialog when there is one, else of the window.
    void screenshotsInEveryLook(
        Tab tab, const std::string& name,
        const std::function<AdminFormDialog*(Gtk::Widget& page)>& open = nullptr) {
        // Right to left is checked in light only: the dark pictures add nothing to it.
        const std::pair<const char*, theme::ThemeMode> looks[] = {{"en", theme::ThemeMode::light},
                                                                  {"en", theme::ThemeMode::dark},
                                                                  {"ru", theme::ThemeMode::light},
                                                                  {"ru", theme::ThemeMode::dark},
                                                                  {"fa", theme::ThemeMode::light}};
        // The console is closed before the language and mode change and opened after, so each
        // picture shows a page built in that look rather than one changed while open.
        for (const auto& [language, mode] : looks) {
            closeConsole();
            runTask(themes().changeLanguage(language));
            runTask(themes().setThemeMode(mode));
            openConsole();
            home->selectTab(tab);
            settle();
            // `open` gets the page of the console just built, so it must not hold on to one from
            // an earlier round. A null result means that there is no dialog and the window is
            // pictured.
            AdminFormDialog* dialog = open ? open(*home->currentPage()) : nullptr;
            settle();
            const std::string look =
                name + "_" + language + (mode == theme::ThemeMode::dark ? "_dark" : "_light");
            if (dialog != nullptr) {
                screenshot(*dialog, look);
                dialog->response(Gtk::RESPONSE_CANCEL);
            } else {
                screenshot(window, look);
            }
            settle();
        }
        closeConsole();
        runTask(themes().changeLanguage("en"));
        runTask(themes().setThemeMode(theme::ThemeMode::light));
        openConsole();
    }

    // First: the app brings the toolkit up.
    AppState& appState = App::instance().state;
    kit::NavigationStack navigation{std::make_unique<Gtk::Label>("main")};
    kit::SnackBar snackBar;
    // Takes the three objects above, so it has to come after them; the console built in
    // openConsole() gets it in turn.
    ScreenContext context{appState, navigation, snackBar};
    Gtk::Window window;
    Gtk::Overlay shell;
    std::unique_ptr<AdminHomePage> home;
    std::optional<theme::ThemeApplier> applier;
};

TEST_F(AdminConsoleTest, TheLoadingBarStopsItsFramesOnceTheLoadHasEnded) {
    // The screens' tests run without animations; this one needs them.
    auto settings = window.get_settings();
    // This setting belongs to the whole screen, not to one window: the bare window below follows
    // it too, and it is switched off again at the end for the tests that come after. The bar gets
    // a window of its own because other moving parts would add frames to the count.
    settings->property_gtk_enable_animations() = true;
    Gtk::Window bare;
    AdminLoadingBar bar;
    bare.add(bar);
    bare.show_all();
    bar.setLoading(true);
    test_service::runLoopFor(200ms);
    bar.setLoading(false);
    // The 200 ms above let the bar get going. A tick callback left behind after setLoading(false)
    // would keep asking for frames here, so the count must be zero.
    EXPECT_EQ(test_support::framesWhileIdle(bare, 300ms), 0);
    settings->property_gtk_enable_animations() = false;
}

TEST_F(AdminConsoleTest, OnlyASignedInAdministratorGetsTheConsole) {
    EXPECT_FALSE(home->accessDenied());
    signIn(false);
    settle();
    ASSERT_TRUE(home->accessDenied());
    EXPECT_TRUE(shows(*home, "Access denied"));
    EXPECT_TRUE(shows(*home, "Back")) << "the way out is under the words too";
    EXPECT_EQ(home->titleBar().get_title(), "Admin");
    screenshot(window, "access_denied_en_light");

    closeConsole();
    // closeConsole() has let the old console settle, so after clearing, a recorded request could
    // only come from the one opened without rights.
    service().clearRequests();
    openConsole();
    EXPECT_TRUE(home->accessDenied());
    EXPECT_TRUE(service().requests().empty()) << "nothing is loaded for a non-administrator";

    signIn(true);
    settle();
    EXPECT_FALSE(home->accessDenied());
}

TEST_F(AdminConsoleTest, EachTabIsTitledInEnglishAndLoadsAnewWhenShown) {
    struct Row {
        Tab tab;
        const char* title;
        const char* path;
    };
    // Plans stands last because the console opens on it: selecting the tab already shown would not
    // be a change, while coming back from another must load it again.
    const Row rows[] = {
        {Tab::servers, "Admin - Servers", "/api/admin/servers"},
        {Tab::users, "Admin - Users", "/api/admin/users"},
        {Tab::devices, "Admin - Devices", "/api/admin/devices"},
        {Tab::auditLogs, "Admin - Audit Logs", "/api/admin/audit-logs/paginate-last"},
        {Tab::plans, "Admin - Plans", "/api/admin/plans"},
    };
    EXPECT_EQ(home->titleBar().get_title(), "Admin - Plans");
    EXPECT_EQ(sent("GET", "/api/admin/plans").size(), 1u);
    for (const Row& row : rows) {
        const std::size_t before = sent("GET", row.path).size();
        home->selectTab(row.tab);
        settle();
        EXPECT_EQ(home->titleBar().get_title(), row.title);
        EXPECT_GT(sent("GET", row.path).size(), before) << row.title;
    }
    ASSERT_NE(home->switcherBar(), nullptr);
    for (const char* label : {"Plans", "Servers", "users", "Devices", "Audit"}) {
        EXPECT_TRUE(shows(*home->switcherBar(), label)) << label;
    }
    // The title stays English in every language.
    closeConsole();
    runTask(themes().changeLanguage("ru"));
    openConsole();
    home->selectTab(Tab::servers);
    settle();
    EXPECT_EQ(home->titleBar().get_title(), "Admin - Servers");
}

// The destinations are in the title bar on a wide window, and in the bottom bar on a narrow one.
TEST_F(AdminConsoleTest, TheTabsSwitcherMovesToTheBottomOnlyOnANarrowWindow) {
    ASSERT_NE(home->titleSwitcher(), nullptr);
    // The squeezer shows the first of its children that fits the width, so which child is visible
    // tells whether the title bar has room for the switcher.
    auto* squeezer = HDY_SQUEEZER(home->titleSwitcher()->gobj());
    auto* bar = HDY_VIEW_SWITCHER_BAR(home->switcherBar()->gobj());
    const auto inTitleBar = [&] {
        return HDY_IS_VIEW_SWITCHER(hdy_squeezer_get_visible_child(squeezer));
    };
    window.resize(1280, 760);
    ASSERT_TRUE(runLoopUntil([&] { return inTitleBar(); }));
    EXPECT_FALSE(hdy_view_switcher_bar_get_reveal(bar));
    for (const char* label : {"Plans", "Servers", "users", "Devices", "Audit"}) {
        EXPECT_TRUE(shows(*home->titleSwitcher(), label)) << label;
    }
    // The title bar still reads the tab's title beside it.
    EXPECT_TRUE(home->title().get_child_visible());
    EXPECT_EQ(home->title().get_text(), "Admin - Plans");

    window.resize(480, 760);
    ASSERT_TRUE(runLoopUntil([&] { return !inTitleBar(); }));
    EXPECT_TRUE(hdy_view_switcher_bar_get_reveal(bar));
}

TEST_F(AdminConsoleTest, ScreenshotsOfTheFiveTabs) {
    screenshotsInEveryLook(Tab::plans, "plans");
    screenshotsInEveryLook(Tab::servers, "servers");
    screenshotsInEveryLook(Tab::users, "users");
    screenshotsInEveryLook(Tab::devices, "devices");
    screenshotsInEveryLook(Tab::auditLogs, "audit_logs", [](Gtk::Widget& shown) {
        auto& logs = dynamic_cast<AdminAuditLogsPage&>(shown);
        GtkListBoxRow* first = logs.list().get_row_at_index(0)->gobj();
        hdy_expander_row_set_expanded(HDY_EXPANDER_ROW(first), TRUE);
        return static_cast<AdminFormDialog*>(nullptr);
    });
}

TEST_F(AdminConsoleTest, ScreenshotsOfTheDialogs) {
    screenshotsInEveryLook(Tab::plans, "plan_form", [](Gtk::Widget& shown) {
        auto& plans = dynamic_cast<AdminPlansPage&>(shown);
        // Edits a stored plan, so the picture shows filled fields; the server form next is opened
        // without a record and shows the defaults. openForm() is read straight after the call, so
        // the form has to exist when savePlan() returns.
        plans.savePlan(plans.plans().at(0));
        return plans.openForm();
    });
    screenshotsInEveryLook(Tab::servers, "server_form", [](Gtk::Widget& shown) {
        auto& servers = dynamic_cast<AdminServersPage&>(shown);
        servers.saveServer(std::nullopt);
        return servers.openForm();
    });
    screenshotsInEveryLook(Tab::users, "create_user", [](Gtk::Widget& shown) {
        auto& users = dynamic_cast<AdminUsersPage&>(shown);
        users.createUser();
        return users.openForm();
    });
    screenshotsInEveryLook(Tab::users, "assign_plan", [](Gtk::Widget& shown) {
        auto& users = dynamic_cast<AdminUsersPage&>(shown);
        users.assignPlan(users.users().at(0));
        return users.openForm();
    });
    screenshotsInEveryLook(Tab::devices, "device_form", [](Gtk::Widget& shown) {
        auto& devices = dynamic_cast<AdminDevicesPage&>(shown);
        devices.saveDevice(devices.devices().at(0));
        return devices.openForm();
    });
    screenshotsInEveryLook(Tab::devices, "attach_user", [](Gtk::Widget& shown) {
        auto& devices = dynamic_cast<AdminDevicesPage&>(shown);
        findButton(devices.list(), "Attach User")->clicked();
        return devices.openForm();
    });
}

TEST_F(AdminConsoleTest, UsersShowTheirCardsAndThePagerFollowsThePage) {
    auto& users = show<AdminUsersPage>(Tab::users);
    // The list is searched as a whole, so a text is not tied to a card: "Code: ANN1" comes from
    // Ann Lee's record and "Code: -" from Bo's, which has no code.
    for (const char* expected : {"Ann Lee", "Email: ann@example.com", "Code: ANN1", "active",
                                 "Devices: 2", "Down: 1.50 KB", "Up: 512 B", "Code: -", "N/A"}) {
        EXPECT_TRUE(shows(users.list(), expected)) << expected;
    }
    EXPECT_EQ(withoutIsolates(users.pager().text()), "2 / 5");
    EXPECT_TRUE(users.pager().get_visible());
    EXPECT_TRUE(users.pager().previous().get_sensitive());
    EXPECT_TRUE(users.pager().next().get_sensitive());
    users.pager().next().clicked();
    // Query parameters are read by position: the page number comes first and the search text
    // third, so a change in their order breaks these checks.
    ASSERT_TRUE(runLoopUntil(
        [&] { return sent("GET", "/api/admin/users").back().queryParams[0].second == "3"; }));
    settle();

    // A search starts again at page 1, with the typed text.
    users.searchRow().field().set_text("lee");
    users.searchRow().field().activate();
    ASSERT_TRUE(runLoopUntil([&] {
        const auto& last = sent("GET", "/api/admin/users").back();
        return last.queryParams[2].second == "lee";
    }));
    settle();
    // The pager stood at 2 of 5 before; asking on from there would look for matches on a page that
    // the shorter result may not have.
    EXPECT_EQ(sent("GET", "/api/admin/users").back().queryParams[0].second, "1");

    service().answer("GET", "/api/admin/users", Answer::json(200, {{"data", kUsers}}));
    users.searchRow().field().activate();
    settle();
    EXPECT_EQ(withoutIsolates(users.pager().text()), "1 / 1");
    EXPECT_FALSE(users.pager().previous().get_sensitive());
    EXPECT_FALSE(users.pager().next().get_sensitive());
    EXPECT_FALSE(users.pager().get_visible()) << "one page needs no pager";
}

TEST_F(AdminConsoleTest, CreateUserSendsItsChoicesOrAsksForACode) {
    auto& users = show<AdminUsersPage>(Tab::users);
    struct Row {
        const char* name;
        const char* code;
        // Plan ids chosen one after the other; "" is "No plan".
        std::vector<const char*> plans;
        bool admin;
        // Empty when nothing may be sent.
        const char* body;
    };
    // Bodies are compared as text, so the order of the keys counts too. The subscription starts at
    // "free", turns "active" when a plan is chosen, and stays so when the plan is taken back:
    // {"4", ""} ends with plan_id null and "active".
    const Row rows[] = {
        {"no plan stays free",
         " abc1 ",
         {},
         false,
         R"({"code":"abc1","active":true,"is_admin":false,"plan_id":null,"subscription":"free"})"},
        {"a plan makes it active",
         "ABC2",
         {"4"},
         true,
         R"({"code":"ABC2","active":true,"is_admin":true,"plan_id":4,"subscription":"active"})"},
        {"no plan afterwards keeps active",
         "ABC3",
         {"4", ""},
         false,
         R"({"code":"ABC3","active":true,"is_admin":false,"plan_id":null,"subscription":"active"})"},
        {"a code of spaces", "   ", {"5"}, false, ""},
    };
    for (const Row& row : rows) {
        users.createUser();
        settle();
        AdminFormDialog* form = users.openForm();
        ASSERT_NE(form, nullptr) << row.name;
        EXPECT_EQ(choice(*form, "Subscription").get_active_id(), "free");
        EXPECT_TRUE(toggle(*form, "Active").get_active());
        EXPECT_EQ(entry(*form, "Code").get_placeholder_text(), "Example: ABC123");
        entry(*form, "Code").set_text(row.code);
        // Each choice is made in turn and not just the last, since the change of subscription
        // hangs on the event of choosing a plan.
        for (const char* plan : row.plans) {
            choice(*form, "Plan").set_active_id(plan);
        }
        toggle(*form, "Is Admin").set_active(row.admin);
        if (*row.body == '\0') {
            const std::size_t before = sent("POST", "/api/admin/users").size();
            // Answered directly, since accept() would wait for a request that must not come. The
            // count is compared with the one before because earlier rows have posted to this path.
            form->response(Gtk::RESPONSE_OK);
            settle();
            EXPECT_EQ(snackBar.message(), "Code is required") << row.name;
            EXPECT_EQ(sent("POST", "/api/admin/users").size(), before) << row.name;
            continue;
        }
        accept(*form, "POST", "/api/admin/users");
        EXPECT_EQ(sent("POST", "/api/admin/users").back().body, row.body) << row.name;
        EXPECT_EQ(sent("GET", "/api/admin/users").back().queryParams[0].second, "1");
    }
}

TEST_F(AdminConsoleTest, AssignPlanStartsAtTheUsersPlanAndSendsTheNotes) {
    auto& users = show<AdminUsersPage>(Tab::users);
    users.assignPlan(users.users().at(0));
    settle();
    AdminFormDialog* form = users.openForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->get_title(), "Assign plan to Ann Lee");
    EXPECT_EQ(choice(*form, "Plan").get_active_id(), "5");
    EXPECT_EQ(entry(*form, "Notes").get_text(), "Assigned by admin");
    choice(*form, "Plan").set_active_id("4");
    accept(*form, "POST", "/api/admin/users/7/assign-plan");
    EXPECT_EQ(sent("POST", "/api/admin/users/7/assign-plan").back().body,
              R"({"plan_id":4,"status":"active","notes":"Assigned by admin"})");

    // A user without a plan: nothing chosen, nothing sent.
    users.assignPlan(users.users().at(1));
    settle();
    form = users.openForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(choice(*form, "Plan").get_active_id(), "");
    form->response(Gtk::RESPONSE_OK);
    settle();
    EXPECT_TRUE(sent("POST", "/api/admin/users/8/assign-plan").empty());
}

TEST_F(AdminConsoleTest, DeviceFormSendsDefaultsNullsAndTheEditedValues) {
    auto& devices = show<AdminDevicesPage>(Tab::devices);
    EXPECT_TRUE(shows(devices.list(), "User: Ann Lee"));
    EXPECT_TRUE(shows(devices.list(), "Down: 5.00 GB"));
    EXPECT_TRUE(shows(devices.list(), "Last seen: 2026-12-01 10:00:00"));
    EXPECT_TRUE(shows(devices.list(), "Is Active: No"));
    EXPECT_TRUE(shows(devices.list(), "User: No User"));
    struct Row {
        const char* name;
        std::optional<std::size_t> device;
        std::function<void(AdminFormDialog&)> fill;
        const char* method;
        const char* path;
        const char* body;
    };
    // Empty inputs do not all go out alike: device_uid stays an empty text, while the user, the
    // Xray fields and last_seen_at become null. In the last row "  uid-9 " is trimmed, "lots" is
    // no number and gives 0, and " 42 " gives 42.
    const Row rows[] = {
        {"an empty new device", std::nullopt, [](AdminFormDialog&) {}, "POST", "/api/admin/devices",
         R"({"device_uid":"","user_id":null,"platform":"android","xray_client_uuid":null,"xray_email":null,"download_bytes":0,"upload_bytes":0,"last_seen_at":null,"active":true})"},
        {"an inactive device saved unchanged", 0, [](AdminFormDialog&) {}, "PUT",
         "/api/admin/devices/11",
         R"({"device_uid":"dev-attached","user_id":7,"platform":"linux","xray_client_uuid":null,"xray_email":"ann@vpn","download_bytes":5368709120,"upload_bytes":2097152,"last_seen_at":"2026-12-01 10:00:00","active":false})"},
        {"typed values", 1,
         [](AdminFormDialog& form) {
             entry(form, "Device UID").set_text("  uid-9 ");
             choice(form, "User").set_active_id("8");
             entry(form, "Xray Email").set_text("   ");
             entry(form, "Download Bytes").set_text("lots");
             entry(form, "Upload Bytes").set_text(" 42 ");
         },
         "PUT", "/api/admin/devices/12",
         R"({"device_uid":"uid-9","user_id":8,"platform":"android","xray_client_uuid":null,"xray_email":null,"download_bytes":0,"upload_bytes":42,"last_seen_at":null,"active":true})"},
    };
    for (const Row& row : rows) {
        std::optional<AdminDevice> device;
        if (row.device) {
            device = devices.devices().at(*row.device);
        }
        devices.saveDevice(device);
        settle();
        AdminFormDialog* form = devices.openForm();
        ASSERT_NE(form, nullptr) << row.name;
        row.fill(*form);
        accept(*form, row.method, row.path);
        EXPECT_EQ(sent(row.method, row.path).back().body, row.body) << row.name;
    }
}

TEST_F(AdminConsoleTest, DeviceActionsAttachDetachResetAndDelete) {
    auto& devices = show<AdminDevicesPage>(Tab::devices);
    // Only device 11 has a user, so this button is on its card. The service keeps answering with
    // the same list, so after each action the cards look as before and the later steps find the
    // same buttons.
    findButton(devices.list(), "Detach User")->clicked();
    ASSERT_TRUE(
        runLoopUntil([&] { return !sent("POST", "/api/admin/devices/11/detach-user").empty(); }));
    settle();

    findButton(devices.list(), "Attach User")->clicked();
    settle();
    AdminFormDialog* form = devices.openForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(choice(*form, "User").get_active_id(), "");
    // OK without a chosen user must send nothing. The button is then pressed again to get a form
    // for the real attempt.
    form->response(Gtk::RESPONSE_OK);
    settle();
    EXPECT_TRUE(sent("POST", "/api/admin/devices/12/attach-user").empty());

    findButton(devices.list(), "Attach User")->clicked();
    settle();
    form = devices.openForm();
    ASSERT_NE(form, nullptr);
    choice(*form, "User").set_active_id("7");
    accept(*form, "POST", "/api/admin/devices/12/attach-user");
    EXPECT_EQ(sent("POST", "/api/admin/devices/12/attach-user").back().body, R"({"user_id":7})");

    service().answer("DELETE", "/api/admin/devices/11", Answer::empty(204));
    findButton(devices.list(), "Reset Traffic")->clicked();
    ASSERT_TRUE(
        runLoopUntil([&] { return !sent("POST", "/api/admin/devices/11/reset-traffic").empty(); }));
    settle();
    findButton(devices.list(), "Delete")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return !sent("DELETE", "/api/admin/devices/11").empty(); }));
}

// Only the first users are loaded for the choices, and they come after the page: a device's own
// user that is not among them stays its choice, by name or else by id, and is sent back as it
// was, so that saving never detaches a device unasked.
TEST_F(AdminConsoleTest, DeviceFormKeepsTheDevicesUserWhenItIsNotAmongTheLoadedOnes) {
    // Three kinds of owner: user 99, known only through the device's own record; user 98, known
    // only by id; and user 7 from kDevices, who is also in the loaded list.
    const Json withUsersNotLoaded = Json::array(
        {{{"id", 13},
          {"device_uid", "dev-far"},
          {"user_id", 99},
          {"user", {{"name", "Zed Far"}, {"email", "zed@example.com"}}},
          {"active", true}},
         {{"id", 14}, {"device_uid", "dev-nameless"}, {"user_id", 98}, {"active", true}},
         kDevices[0]});
    service().answer("GET", "/api/admin/devices", Answer::json(200, page(withUsersNotLoaded)));
    // The delay holds the users back long enough for the first save, which must work from the
    // device's own record. Both answers have to be in place before the tab is shown, since that
    // starts the loads.
    service().answer("GET", "/api/admin/users", Answer::json(200, page(kUsers)).withDelay(3s));
    auto& devices = show<AdminDevicesPage>(Tab::devices);

    // `shown` is the choice as the form opens, before `pick` touches it; `userId` is what must be
    // sent, with null for no user.
    struct Row {
        const char* name;
        std::size_t device;
        std::function<void(Gtk::ComboBoxText&)> pick;
        std::string shown;
        Json userId;
    };
    const auto keep = [](Gtk::ComboBoxText&) {};
    const auto save = [&](const Row& row) {
        SCOPED_TRACE(row.name);
        const AdminDevice device = devices.devices().at(row.device);
        devices.saveDevice(device);
        settle();
        AdminFormDialog* form = devices.openForm();
        ASSERT_NE(form, nullptr);
        Gtk::ComboBoxText& user = choice(*form, "User");
        EXPECT_EQ(user.get_active_text().raw(), row.shown);
        row.pick(user);
        const std::string path = "/api/admin/devices/" + std::to_string(device.id);
        accept(*form, "PUT", path.c_str());
        EXPECT_EQ(Json::parse(sent("PUT", path.c_str()).back().body)["user_id"], row.userId);
    };

    // Before the users have arrived.
    ASSERT_TRUE(devices.users().empty());
    save({"a loaded user not yet arrived", 2, keep, "Ann Lee", 7});
    ASSERT_TRUE(devices.users().empty()) << "the users arrived too early for this case";

    ASSERT_TRUE(runLoopUntil([&] { return !devices.users().empty(); }));
    // The last row takes the first entry of the choice, which stands for no user and is sent as
    // null: detaching must stay possible when it is asked for. User 98 has no name in the device's
    // record or the list, so the id itself is shown.
    const Row rows[] = {
        {"a user beyond the loaded ones", 0, keep, "Zed Far", 99},
        {"a user whose name is unknown", 1, keep, "98", 98},
        {"a loaded user", 2, keep, "Ann Lee (ann@example.com)", 7},
        {"another user picked", 0, [](Gtk::ComboBoxText& user) { user.set_active_id("8"); },
         "Zed Far", 8},
        {"no user picked", 1, [](Gtk::ComboBoxText& user) { user.set_active(0); }, "98", nullptr},
    };
    for (const Row& row : rows) {
        save(row);
    }
    service().answer("GET", "/api/admin/users", Answer::json(200, page(kUsers)));
    screenshotsInEveryLook(Tab::devices, "device_form_user_not_loaded", [](Gtk::Widget& shown) {
        auto& page = dynamic_cast<AdminDevicesPage&>(shown);
        page.saveDevice(page.devices().at(0));
        return page.openForm();
    });
}

TEST_F(AdminConsoleTest, ServerFormSendsThirtyKeysWithFlowTwiceAndParsingDefaults) {
    auto& servers = show<AdminServersPage>(Tab::servers);
    EXPECT_TRUE(shows(servers.list(), "de.example.net:443 • Germany • paid"));
    // The whole body of an untouched form, key order included. It has both flow and
    // ssh_vless_flow, and its traffic_limit of 10737418240 is 10 × 1024³, the default that the
    // form explains as "10.00 GB".
    const std::string emptyNew =
        R"({"name":"","host":"","port":443,"type":"","cert_domain":"","fingerprint":"","public_key":"","short_id":"","notes":"","country":"","flag":"","server_Payment_type":"free","public":true,"traffic_used":0,"traffic_limit":10737418240,"available":true,"sni":"","uuid":"","ptype":"","security":"","flow":"","encryption":"","ssh_bin":"","ssh_user":"","ssh_key":"","ssh_config_path":"","xray_bin_path":"","xray_stats_server":"","ssh_vless_flow":"","ssh_timeout":""})";
    struct Row {
        const char* name;
        std::optional<std::size_t> server;
        std::function<void(AdminFormDialog&)> fill;
        const char* method;
        const char* path;
        // Either the whole body, or a few of its keys.
        std::string body;
        Json keys;
    };
    const Row rows[] = {
        {"an empty new server", std::nullopt, [](AdminFormDialog&) {}, "POST", "/api/admin/servers",
         emptyNew, nullptr},
        {"letters in the numbers",
         std::nullopt,
         [](AdminFormDialog& form) {
             // What is no number falls back to the default of its own field, which is not always
             // zero: "https" gives port 443, "x" gives 0 used and an empty limit gives
             // 10737418240. The one Flow input is trimmed and fills two keys.
             entry(form, "Port").set_text("https");
             entry(form, "Traffic used").set_text("x");
             entry(form, "Traffic limit").set_text("");
             entry(form, "Flow").set_text(" xtls ");
         },
         "POST",
         "/api/admin/servers",
         "",
         {{"port", 443},
          {"traffic_used", 0},
          {"traffic_limit", 10737418240LL},
          {"flow", "xtls"},
          {"ssh_vless_flow", "xtls"}}},
        {"only traffic used edited",
         0,
         [](AdminFormDialog& form) { entry(form, "Traffic used").set_text("250"); },
         "PUT",
         "/api/admin/servers/21",
         "",
         {{"server_Payment_type", "paid"},
          {"public", false},
          {"traffic_used", 250},
          {"traffic_limit", 5368709120LL},
          {"flow", "xtls-rprx-vision"},
          {"ssh_vless_flow", "xtls-rprx-vision"}}},
        {"an unknown payment type goes back unchanged",
         1,
         [](AdminFormDialog&) {},
         "PUT",
         "/api/admin/servers/22",
         "",
         {{"server_Payment_type", ""}}},
    };
    for (const Row& row : rows) {
        std::optional<AdminVpnServer> server;
        if (row.server) {
            server = servers.servers().at(*row.server);
        }
        servers.saveServer(server);
        settle();
        AdminFormDialog* form = servers.openForm();
        ASSERT_NE(form, nullptr) << row.name;
        row.fill(*form);
        accept(*form, row.method, row.path);
        const test_service::RecordedRequest request = sent(row.method, row.path).back();
        if (!row.body.empty()) {
            EXPECT_EQ(request.body, row.body) << row.name;
            continue;
        }
        const Json body = request.json();
        // The body has the full 30 keys even when one field was edited: a save sends the whole
        // record. The id is part of the path alone.
        EXPECT_EQ(body.size(), 30u) << row.name;
        EXPECT_FALSE(body.contains("id")) << row.name;
        // For server 21 this shows the stored ssh_vless_flow, "old", being replaced by the value
        // of flow.
        for (const auto& [key, value] : row.keys.items()) {
            EXPECT_EQ(body.at(key), value) << row.name << ": " << key;
        }
    }
}

// What the line under a number field says of it; empty when there is none.
std::string saidUnder(Gtk::Entry& field) {
    // The field has to sit directly in a Gtk::Box together with its labels. The caption is told
    // apart by its mnemonic widget, which is the field; another label in the box is the line
    // sought, the last one if there are several.
    std::string said;
    for (Gtk::Widget* sibling : dynamic_cast<Gtk::Box*>(field.get_parent())->get_children()) {
        if (auto* label = dynamic_cast<Gtk::Label*>(sibling);
            label != nullptr && label->get_mnemonic_widget() != &field) {
            said = label->get_text();
        }
    }
    return said;
}

TEST_F(AdminConsoleTest, ByteAndPriceFieldsSayTheirNumberAsPeopleReadIt) {
    auto& servers = show<AdminServersPage>(Tab::servers);
    servers.saveServer(std::nullopt);
    settle();
    ASSERT_NE(servers.openForm(), nullptr);
    Gtk::Entry& limit = entry(*servers.openForm(), "Traffic limit");
    EXPECT_EQ(saidUnder(limit), "10.00 GB");
    // The line follows the text at once: the loop is not run between set_text() and the check.
    // 1536 / 1024 = 1.5 gives the "1.50 KB".
    limit.set_text("1536");
    EXPECT_EQ(saidUnder(limit), "1.50 KB");
    limit.set_text("lots");
    EXPECT_EQ(saidUnder(limit), "") << "the draft sends its default for what is no number";
    EXPECT_EQ(saidUnder(entry(*servers.openForm(), "Port")), "") << "a port is no amount";
    servers.openForm()->response(Gtk::RESPONSE_CANCEL);
    settle();

    auto& plans = show<AdminPlansPage>(Tab::plans);
    plans.savePlan(plans.plans().at(0));
    settle();
    ASSERT_NE(plans.openForm(), nullptr);
    EXPECT_EQ(saidUnder(entry(*plans.openForm(), "Price cents")), "9.99");
    plans.openForm()->response(Gtk::RESPONSE_CANCEL);
    settle();
}

TEST_F(AdminConsoleTest, PlanFormSendsEmptyTextsAndParsedNumbers) {
    auto& plans = show<AdminPlansPage>(Tab::plans);
    // The list shows the raw cents, 999, where the form's line says 9.99. Basic has neither price
    // nor interval, which read as 0 and "-".
    EXPECT_TRUE(shows(plans.list(), "pro • 999 • month"));
    EXPECT_TRUE(shows(plans.list(), "basic • 0 • -"));
    struct Row {
        const char* name;
        std::optional<std::size_t> plan;
        std::function<void(AdminFormDialog&)> fill;
        const char* method;
        const char* path;
        const char* body;
    };
    // Empty texts stay "" here, even a currency that came as null, unlike the device form, which
    // sends null for several of them. "nine" is no number and gives 0; " gold " is trimmed.
    const Row rows[] = {
        {"an empty new plan", std::nullopt, [](AdminFormDialog&) {}, "POST", "/api/admin/plans",
         R"({"key":"","name":"","price_cents":0,"currency":"","interval":"","stripe_price_id":"","traffic_limit":0,"devices_number":0})"},
        {"letters in the price", std::nullopt,
         [](AdminFormDialog& form) {
             entry(form, "Key").set_text(" gold ");
             entry(form, "Price cents").set_text("nine");
             entry(form, "Devices Number").set_text("5");
         },
         "POST", "/api/admin/plans",
         R"({"key":"gold","name":"","price_cents":0,"currency":"","interval":"","stripe_price_id":"","traffic_limit":0,"devices_number":5})"},
        {"a null currency saved unchanged", 0, [](AdminFormDialog&) {}, "PUT", "/api/admin/plans/4",
         R"({"key":"pro","name":"Pro","price_cents":999,"currency":"","interval":"month","stripe_price_id":"","traffic_limit":0,"devices_number":3})"},
    };
    for (const Row& row : rows) {
        std::optional<AdminPlan> plan;
        if (row.plan) {
            plan = plans.plans().at(*row.plan);
        }
        plans.savePlan(plan);
        settle();
        AdminFormDialog* form = plans.openForm();
        ASSERT_NE(form, nullptr) << row.name;
        EXPECT_EQ(form->get_title(), row.plan ? "Edit Plan" : "Create Plan");
        row.fill(*form);
        accept(*form, row.method, row.path);
        EXPECT_EQ(sent(row.method, row.path).back().body, row.body) << row.name;
    }
}

TEST_F(AdminConsoleTest, AFailedSaveIsToldAndTheListStays) {
    auto& plans = show<AdminPlansPage>(Tab::plans);
    const std::size_t rows = plans.list().get_children().size();
    // Gives this path a refusal whose body has a message; the toast must quote that text and not
    // the raw JSON.
    service().answer("POST", "/api/admin/plans",
                     Answer::json(422, {{"message", "The key has already been taken."}}));
    plans.savePlan(std::nullopt);
    settle();
    ASSERT_NE(plans.openForm(), nullptr);
    accept(*plans.openForm(), "POST", "/api/admin/plans");
    EXPECT_TRUE(snackBar.showing());
    EXPECT_EQ(snackBar.message(), "Request failed: The key has already been taken.");
    EXPECT_EQ(plans.list().get_children().size(), rows);
    test_service::runLoopFor(300ms);
    screenshot(window, "failed_save_en_light");

    service().answer("DELETE", "/api/admin/plans/4", Answer::text(500, std::string(400, 'x')));
    findButton(plans.list(), "Delete")->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return !sent("DELETE", "/api/admin/plans/4").empty(); }));
    settle();
    // The limit covers the whole message: "Delete failed: " takes 15 characters, the body fills
    // the rest up to kShownFailureLength, and the ellipsis follows.
    EXPECT_EQ(snackBar.message(),
              "Delete failed: " + std::string(kShownFailureLength - 15, 'x') + "…");
}

// Every tab loads its pages through the same list tab; the users tab stands for them.
TEST_F(AdminConsoleTest, AFailedPageLoadIsToldAndThePageShownStays) {
    auto& users = show<AdminUsersPage>(Tab::users);
    const std::size_t cards = users.list().get_children().size();
    service().answer("GET", "/api/admin/users", Answer::text(500, "down for maintenance"));
    // Asks for page 3, which fails; the pager must still say 2 of 5 afterwards, since it belongs
    // to the cards still shown.
    users.pager().next().clicked();
    ASSERT_TRUE(runLoopUntil([&] { return snackBar.showing(); }));
    settle();
    EXPECT_EQ(snackBar.message(), "Request failed: down for maintenance");
    EXPECT_EQ(users.list().get_children().size(), cards);
    EXPECT_TRUE(shows(users.list(), "Ann Lee"));
    EXPECT_EQ(withoutIsolates(users.pager().text()), "2 / 5");
    EXPECT_EQ(users.users().size(), 2u);
}

TEST_F(AdminConsoleTest, AuditEntriesExpandToTheirLines) {
    auto& logs = show<AdminAuditLogsPage>(Tab::auditLogs);
    ASSERT_EQ(logs.logs().size(), 2u);
    const auto shownLines = [](const AdminAuditLog& entry) {
        std::vector<std::string> lines;
        for (const std::string& line : expandedLines(entry)) {
            lines.push_back(withoutIsolates(line));
        }
        return lines;
    };
    // The keys keep the order they have in the record, name before active, and not the
    // alphabetical one.
    EXPECT_EQ(shownLines(logs.logs()[0]),
              (std::vector<std::string>{"User: 1", "Entity: User #7", "IP: 203.0.113.5",
                                        "Old: {name: Ann, active: false}",
                                        "New: {name: Ann Lee, active: true}"}));
    // Missing values become "-", while a value set that is missing or no object drops its line:
    // neither "Old" nor "New" appears for the second entry.
    EXPECT_EQ(shownLines(logs.logs()[1]),
              (std::vector<std::string>{"User: -", "Entity: - #-", "IP: -"}));
    EXPECT_TRUE(shows(logs.list(), "Unknown action"));
    EXPECT_TRUE(shows(logs.list(), "User • 2026-12-16 09:00:00"));
    EXPECT_TRUE(shows(logs.list(), "- • "));
    // No "last_page" in the answer: page 1 of 1.
    EXPECT_EQ(withoutIsolates(logs.pager().text()), "1 / 1");
    EXPECT_FALSE(logs.pager().previous().get_sensitive());
    EXPECT_FALSE(logs.pager().next().get_sensitive());
}

TEST_F(AdminConsoleTest, BytesAreShownInUnitsOf1024InTheLanguageInForce) {
    struct Row {
        const char* language;
        std::int64_t bytes;
        const char* shown;
    };
    // Below 1024 the number is whole, so 1023 stays "1023 B"; from there it is divided and gets
    // two decimals, 1536 / 1024 = 1.50. The unit's name may change with the language, as in the
    // Russian and Persian rows; digits and decimal point do not.
    const Row rows[] = {
        {"en", 512, "512 B"},          {"en", 1536, "1.50 KB"}, {"en", 1048576, "1.00 MB"},
        {"en", 5368709120, "5.00 GB"}, {"ru", 1536, "1.50 КБ"}, {"fa", 1073741824, "1.00 گیگابایت"},
        {"ar", 2048, "2.00 KB"},       {"ru", 1023, "1023 B"},
    };
    for (const Row& row : rows) {
        // fmtBytes() takes no language and reads the one in force, so it has to be set before each
        // row. The next SetUp() returns to English.
        runTask(themes().changeLanguage(row.language));
        EXPECT_EQ(fmtBytes(row.bytes), row.shown) << row.language << " " << row.bytes;
    }
}

}  // namespace
}  // namespace vorn::ui
