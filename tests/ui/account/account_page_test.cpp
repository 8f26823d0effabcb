// The account page as a user meets it, against the REST test service (account_fixture.h): every
// card filled from the service's answers with the page's formats and fallback texts, each card
// failing on its own, the refresh, and the way on to the subscription screen. Reading is done
// through the labels on show, as a user reads them.
#include "app/ui/account/account_page.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/spinner.h>

#include "app/core/task_scope.h"
#include "app/providers/api_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/subscription_history_provider.h"
#include "app/providers/user_usage_provider.h"
#include "app/ui/account/account_formats.h"
#include "app/ui/connection/vpn_home_page.h"
#include "tests/ui/account/account_fixture.h"

namespace vorn::ui::account_test {
namespace {

using namespace std::chrono_literals;
using account::AccountPage;
using account::SectionCard;

// Whether a spinner is on show under `widget`.
bool spins(Gtk::Widget& widget) {
    if (!widget.get_visible()) {
        return false;
    }
    if (dynamic_cast<Gtk::Spinner*>(&widget) != nullptr) {
        return true;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) {
            if (spins(*child)) {
                return true;
            }
        }
    }
    return false;
}

class AccountPageTest : public AccountScreensTest {
  protected:
    AccountPage& openPage() {
        navigation.push(std::make_unique<AccountPage>(context));
        auto* page = dynamic_cast<AccountPage*>(&navigation.top());
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(runLoopUntil([&] {
            return service().requestsTo("GET", "/api/user/usage-total").size() > usageRequests &&
                   page->loadsRunning() == 0;
        }));
        settle();
        return *page;
    }

    // The page's first load has not ended before its requests were sent.
    std::size_t usageRequests = service().requestsTo("GET", "/api/user/usage-total").size();
};

TEST(AccountFormats, BytesPricesAndDates) {
    const std::pair<std::int64_t, const char*> bytes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"},
        // Gigabytes are the largest unit of the account's figures.
        {1099511627776, "1024.00 GB"},
    };
    for (const auto& [count, text] : bytes) {
        EXPECT_EQ(UserUsageProvider::formatBytes(count), text) << count;
    }
    EXPECT_EQ(account::centsAsUnits(999), "9.99");
    EXPECT_EQ(account::centsAsUnits(5), "0.05");
    EXPECT_EQ(account::centsAsUnits(-150), "-1.50");
    EXPECT_EQ(account::localDateTime(std::nullopt, "N/A"), "N/A");
    EXPECT_EQ(account::localDateTime("", "N/A"), "N/A");
    EXPECT_EQ(account::localDateTime("2025-13-45T99:00:00", "N/A"), "2025-13-45T99:00:00");
    // A bare date is midnight local time; the seconds are not shown.
    EXPECT_EQ(account::localDateTime("2025-03-07", "N/A"), "2025-03-07  00:00");
    EXPECT_EQ(account::localDateTime("2025-03-07 14:05:59", "N/A"), "2025-03-07  14:05");
}

TEST(AccountPagePlan, IsMatchedByIdThenByKey) {
    const auto plan = [](std::optional<std::int64_t> id, std::string key, std::string name) {
        Plan p;
        p.id = id;
        p.key = std::move(key);
        p.name = std::move(name);
        return p;
    };
    User user;
    user.planId = 7;
    const std::vector<Plan> byKeyOnly{plan(3, "7", "Pro"), plan(std::nullopt, "basic", "Basic")};
    EXPECT_EQ(AccountPage::resolveCurrentPlan(user, byKeyOnly)->name, "Pro");
    // An id match wins over an earlier key match.
    const std::vector<Plan> both{plan(3, "7", "By key"), plan(7, "x", "By id")};
    EXPECT_EQ(AccountPage::resolveCurrentPlan(user, both)->name, "By id");
    EXPECT_FALSE(AccountPage::resolveCurrentPlan(user, {plan(8, "8", "Other")}));
    user.planId.reset();
    EXPECT_FALSE(AccountPage::resolveCurrentPlan(user, both));
    EXPECT_FALSE(AccountPage::resolveCurrentPlan(std::nullopt, both));
}

TEST_F(AccountPageTest, ShowsTheAccountInEveryCardWithTheirFormats) {
    signIn({{"id", 7},
            {"name", "Ann Example"},
            {"email", "ann@example.org"},
            {"code", nullptr},
            {"active", true},
            {"is_admin", true},
            {"subscription", "active"},
            {"plan_id", 7},
            // No zone: local time, shown as it was written.
            {"subscription_started_at", "2025-03-07T14:05:00"},
            {"subscription_ends_at", "soon"},
            {"subscription_renewed_at", ""},
            {"subscription_canceled_at", nullptr}});
    service().answer("GET", "/api/plans",
                     Answer::json(200, Json::array({{{"id", 3},
                                                     {"key", "7"},
                                                     {"name", "Pro"},
                                                     {"price_cents", 999},
                                                     {"interval", "month"},
                                                     {"traffic_limit", 53687091200}}})));
    service().answer("GET", "/api/user/usage-total",
                     Answer::json(200, {{"download_bytes", 1073741824},
                                        {"upload_bytes", "2048"},
                                        {"devices_count", -2}}));
    service().answer("POST", "/api/device/usage",
                     Answer::json(200, {{"download_bytes", 1536}, {"upload_bytes", 0}}));
    service().answer("GET", "/api/account/subscription-history",
                     Answer::json(200, Json::array({{{"id", 1},
                                                     {"user_id", 7},
                                                     {"plan_name", "Pro"},
                                                     {"subscription", "active"},
                                                     {"started_at", "2025-03-07T14:05:00"},
                                                     {"ends_at", "not a date"},
                                                     {"price_cents", 999},
                                                     {"currency", "usd"},
                                                     {"traffic_limit", 1048576},
                                                     {"notes", "   "}},
                                                    {{"id", 2},
                                                     {"user_id", 7},
                                                     {"plan_name", nullptr},
                                                     {"started_at", ""},
                                                     {"price_cents", nullptr},
                                                     {"notes", "Gift from support"}}})));
    AccountPage& page = openPage();

    EXPECT_EQ(page.titleBar().get_custom_title() != nullptr, true);
    EXPECT_TRUE(page.backButton().get_visible());
    for (const char* text : {"Ann Example", "ann@example.org", "active", "Pro", "Administrator"}) {
        EXPECT_TRUE(shows(page.header(), text)) << text;
    }
    for (const char* text : {"Name", "Ann Example", "Code", "NA", "Status", "Active"}) {
        EXPECT_TRUE(shows(page.personalInformation(), text)) << text;
    }
    // 2048 sent as text is read; a negative count shows 0.
    for (const char* text : {"1.00 GB", "2.00 KB", "Devices Count", "0", "Total Traffic"}) {
        EXPECT_TRUE(shows(page.accountUsage(), text)) << text;
    }
    for (const char* text : {"1.50 KB", "0 B"}) {
        EXPECT_TRUE(shows(page.deviceUsage(), text)) << text;
    }
    // The user's plan id 7 is no plan's id but the key of "Pro".
    for (const char* text : {"Pro", "month", "50.00 GB", "Upgrade Plan"}) {
        EXPECT_TRUE(shows(page.currentPlan(), text)) << text;
    }
    // An invalid date is shown as received, an empty or missing one as "N/A".
    EXPECT_TRUE(shows(page.subscriptionDates(), "2025-03-07  14:05"));
    EXPECT_TRUE(shows(page.subscriptionDates(), "soon"));
    const auto dates = shownTexts(page.subscriptionDates());
    EXPECT_EQ(std::count(dates.begin(), dates.end(), "N/A"), 2);

    const auto history = shownTexts(page.subscriptionHistory());
    for (const char* text : {"Pro", "9.99 USD", "not a date", "1.00 MB", "Unknown Plan", "NA",
                             "Notes", "Gift from support"}) {
        EXPECT_NE(std::find(history.begin(), history.end(), text), history.end()) << text;
    }
    // Only the second entry has notes that are not blank.
    EXPECT_EQ(std::count(history.begin(), history.end(), "Notes"), 1);
    screenshotsInEveryLook("account_page_top");
    // The lower cards, with the page scrolled to its end.
    window.resize(420, 1000);
    settle();
    Glib::RefPtr<Gtk::Adjustment> scrolled = page.scroller().get_vadjustment();
    scrolled->set_value(scrolled->get_upper());
    settle();
    screenshotsInEveryLook("account_page_end");
    window.resize(420, 760);

    // Refresh by button and by key: every card loads again.
    const std::size_t before = service().requestsTo("GET", "/api/user/usage-total").size();
    page.refreshButton().clicked();
    // A second press while the loads run starts none of them again.
    page.refreshButton().clicked();
    ASSERT_TRUE(runLoopUntil([&] {
        return service().requestsTo("GET", "/api/user/usage-total").size() == before + 1 &&
               page.loadsRunning() == 0;
    }));
    EXPECT_EQ(page.refreshButton().get_tooltip_text(), "Refresh");
    // What the window's refresh action (F5, Ctrl+R) does.
    EXPECT_TRUE(page.activateRefresh());
    ASSERT_TRUE(runLoopUntil([&] {
        return service().requestsTo("GET", "/api/user/usage-total").size() == before + 2 &&
               page.loadsRunning() == 0;
    }));

    // "Upgrade Plan" leads to the subscription screen; Escape returns, as the back button does.
    page.upgradeButton().clicked();
    auto* screen = dynamic_cast<account::SubscriptionScreen*>(&navigation.top());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->backButton().get_visible());
    settle();
    GdkEvent* escape = gdk_event_new(GDK_KEY_PRESS);
    escape->key.window = GDK_WINDOW(g_object_ref(screen->get_window()->gobj()));
    escape->key.keyval = GDK_KEY_Escape;
    gtk_widget_event(GTK_WIDGET(screen->gobj()), escape);
    gdk_event_free(escape);
    EXPECT_EQ(&navigation.top(), &page);
}

TEST_F(AccountPageTest, ThePlansLoadWhileAnotherLoadOfTheSharedApiStateRuns) {
    signIn({{"id", 7}, {"plan_id", 3}});
    service().answer("GET", "/api/plans",
                     Answer::json(200, Json::array({{{"id", 3}, {"name", "Pro"}}})));
    // Another load of the shared API state is still under way when the page opens.
    service().answer("GET", "/api/me", Answer::json(200, {{"id", 7}}).withDelay(400ms));
    core::spawn(state().api->fetchUser());
    ASSERT_TRUE(state().api->isLoading());
    AccountPage& page = openPage();
    EXPECT_TRUE(shows(page.currentPlan(), "Pro"));
}

TEST_F(AccountPageTest, EachCardFailsOnItsOwnAndAMissingPlanFallsBackToTheSubscription) {
    signIn({{"id", 7}, {"name", "Ann"}, {"subscription", "active"}, {"plan_id", nullptr}});
    service().answer("GET", "/api/plans", Answer::text(503, "<html>down</html>"));
    service().answer("GET", "/api/user/usage-total",
                     Answer::json(200, {{"download_bytes", "many"}, {"upload_bytes", 1}}));
    service().answer("POST", "/api/device/usage", Answer::json(200, {{"download_bytes", 4096}}));
    service().answer("GET", "/api/account/subscription-history", Answer::json(200, Json::array()));
    AccountPage& page = openPage();

    constexpr const char* kMapped = "Something went wrong. Please wait and try again.";
    EXPECT_TRUE(shows(page.accountUsage(), kMapped));
    EXPECT_TRUE(log.contains("UserUsageProvider.loadUsage failed: "));
    EXPECT_TRUE(log.contains("Invalid numeric value for download_bytes."));
    EXPECT_TRUE(shows(page.deviceUsage(), "4.00 KB"));
    EXPECT_TRUE(shows(page.currentPlan(), "Assigned plan"));
    EXPECT_TRUE(shows(page.subscriptionHistory(), "No subscription history available"));
    screenshotsInEveryLook("account_page_failures");

    // A history that cannot be read keeps the card's error apart from the others.
    service().answer("GET", "/api/account/subscription-history",
                     Answer::json(200, Json::array({{{"id", "one"}}})));
    page.reload();
    ASSERT_TRUE(
        runLoopUntil([&] { return state().subscriptionHistory->errorMessage().has_value(); }));
    settle();
    EXPECT_TRUE(log.contains(
        "SubscriptionHistoryProvider.loadHistory failed to parse one subscription item: "));
    EXPECT_TRUE(shows(page.subscriptionHistory(), *state().subscriptionHistory->errorMessage()));
    EXPECT_TRUE(shows(page.deviceUsage(), "4.00 KB"));
}

// The main page reloads the device's figures every few seconds while the account page is open
// over it: only the page's first load shows the spinner; a later one keeps what the card showed
// (the figures, or the error) until it ends.
TEST_F(AccountPageTest, TheDeviceCardSpinsOnlyForItsFirstLoad) {
    signIn({{"id", 7}, {"name", "Ann"}});
    DeviceUsageProvider& usage = *state().deviceUsage;
    const auto figures = [](std::int64_t download) {
        return Answer::json(200, {{"download_bytes", download}, {"upload_bytes", 0}});
    };
    service().answer("POST", "/api/device/usage", figures(1536).withDelay(500ms));
    navigation.push(std::make_unique<AccountPage>(context));
    auto& page = dynamic_cast<AccountPage&>(navigation.top());
    SectionCard& card = page.deviceUsage();
    ASSERT_TRUE(runLoopUntil([&] { return usage.isLoading(); }));
    settle();
    EXPECT_TRUE(spins(card));
    ASSERT_TRUE(runLoopUntil([&] { return page.loadsRunning() == 0; }));
    settle();
    EXPECT_FALSE(spins(card));
    EXPECT_TRUE(shows(card, "1.50 KB"));

    // Each step is one refresh as the main page's timer runs it: what the card shows while it
    // runs, then once it has ended.
    const auto refresh = [&](Answer answer, const std::string& during) {
        service().answer("POST", "/api/device/usage", answer.withDelay(500ms));
        core::spawn(usage.loadUsage());
        ASSERT_TRUE(runLoopUntil([&] { return usage.isLoading(); }));
        settle();
        EXPECT_FALSE(spins(card)) << during;
        EXPECT_TRUE(shows(card, during)) << during;
        ASSERT_TRUE(runLoopUntil([&] { return !usage.isLoading(); }));
        settle();
        EXPECT_FALSE(spins(card)) << during;
    };
    refresh(figures(2048), "1.50 KB");
    EXPECT_TRUE(shows(card, "2.00 KB"));
    refresh(Answer::text(503, "<html>down</html>"), "2.00 KB");
    ASSERT_TRUE(usage.errorMessage().has_value());
    const std::string failure = *usage.errorMessage();
    EXPECT_TRUE(shows(card, failure));
    refresh(figures(4096), failure);
    EXPECT_TRUE(shows(card, "4.00 KB"));
    EXPECT_FALSE(shows(card, failure));

    // A refresh under way over the error, as it looks.
    service().answer("POST", "/api/device/usage", Answer::text(503, "down"));
    core::spawn(usage.loadUsage());
    ASSERT_TRUE(runLoopUntil([&] { return usage.errorMessage().has_value(); }));
    service().answer("POST", "/api/device/usage", figures(1).withDelay(3s));
    core::spawn(usage.loadUsage());
    ASSERT_TRUE(runLoopUntil([&] { return usage.isLoading(); }));
    screenshotsInEveryLook("account_device_usage_refreshing");
    ASSERT_TRUE(runLoopUntil([&] { return !usage.isLoading(); }));
}

TEST_F(AccountPageTest, TheDrawerLeadsToTheAccountPageAndTheSubscriptionScreen) {
    signIn({{"id", 7}, {"name", "Ann"}});
    service().answer("GET", "/api/vpn/servers", Answer::json(200, Json::array()));
    navigation.push(std::make_unique<VpnHomePage>(context));
    auto& home = dynamic_cast<VpnHomePage&>(navigation.top());
    Gtk::Button* accountEntry = home.drawerPanel().entry(l10n::TextKey::account);
    Gtk::Button* subscriptionEntry = home.drawerPanel().entry(l10n::TextKey::subscriptionLabel);
    ASSERT_NE(accountEntry, nullptr);
    ASSERT_NE(subscriptionEntry, nullptr);
    EXPECT_TRUE(accountEntry->get_visible());
    EXPECT_TRUE(subscriptionEntry->get_visible());
    home.drawer().open();
    accountEntry->clicked();
    EXPECT_NE(dynamic_cast<AccountPage*>(&navigation.top()), nullptr);
    navigation.pop();
    settle();
    // The drawer is still open on the way back.
    EXPECT_TRUE(home.drawer().isOpen());
    subscriptionEntry->clicked();
    EXPECT_NE(dynamic_cast<account::SubscriptionScreen*>(&navigation.top()), nullptr);
}

}  // namespace
}  // namespace vorn::ui::account_test
