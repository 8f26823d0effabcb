/*
 * Shows the signed-in user's details, traffic, plan and subscription history as a column of cards,
 * and loads the data behind them. The constructor builds the lasting widgets once, subscribes to
 * the providers and the language, draws what is already known and starts a load after the first
 * frame. Loads do not hand their results to the cards: they change provider state or plansError_,
 * and refresh() redraws every card from that state. Because refresh() runs on every notification,
 * the show methods must cope with a missing user, data still loading and repeated calls.
 */
#include "app/ui/account/account_page.h"

#include <gtkmm/flowbox.h>

#include <utility>

#include "app/core/text.h"
#include "app/core/waits.h"
#include "app/core/when_all.h"
#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/subscription_history_provider.h"
#include "app/providers/user_usage_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/account/account_formats.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/traffic_icons.h"
#include "app/ui/kit/width_cap.h"

namespace vorn::ui::account {
namespace {

// Only an absent value gives the fallback; a present but empty string is returned as it is.
std::string orText(const std::optional<std::string>& value, const std::string& fallback) {
    return value ? *value : fallback;
}

// Changes ASCII letters only and does not depend on the locale, so "usd" becomes "USD" in every
// language and the bytes of other UTF-8 characters pass through untouched.
std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// "9.99 USD"; with no currency nothing follows the space.
std::string historyPrice(const UserSubscription& entry) {
    // A price of 0 is a price and gives "0.00"; only an absent one is shown as not available.
    if (!entry.priceCents) {
        return kit::texts().notAvailable();
    }
    return centsAsUnits(*entry.priceCents) + " " + upperCase(entry.currency.value_or(""));
}

// Two tiles side by side per row, so four figures make a square.
Gtk::Widget& tileGrid(std::vector<Gtk::Widget*> tiles) {
    auto* grid = Gtk::manage(new Gtk::FlowBox());
    grid->set_selection_mode(Gtk::SELECTION_NONE);
    grid->set_homogeneous(true);
    // Minimum and maximum are both 2, so the number of columns does not follow the window's width.
    // Three tiles leave the second place of the last row empty.
    grid->set_min_children_per_line(2);
    grid->set_max_children_per_line(2);
    grid->set_column_spacing(8);
    grid->set_row_spacing(8);
    for (Gtk::Widget* tile : tiles) {
        grid->add(*tile);
    }
    // FlowBox wraps each added tile in a FlowBoxChild of its own, and those wrappers are the
    // children listed here. They can take keyboard focus by default, which would add a tab stop
    // for each figure although there is nothing to activate.
    for (Gtk::Widget* child : grid->get_children()) {
        child->set_can_focus(false);
    }
    // Grids are also made by refreshes that come after the constructor's show_all(), and GTK 3
    // widgets start hidden, so the grid has to show itself.
    grid->show_all();
    return *grid;
}

}  // namespace

// The card titles are left empty here because refresh() sets them in the current language, at
// construction and again after a language change.
AccountPage::AccountPage(ScreenContext& context)
    : kit::Page(context.navigation, kit::kListWidth),
      context_(context),
      personal_("avatar-default-symbolic", ""),
      accountUsage_("network-transmit-receive-symbolic", ""),
      deviceUsage_("computer-symbolic", ""),
      currentPlan_("starred-symbolic", ""),
      dates_("x-office-calendar-symbolic", ""),
      history_("document-open-recent-symbolic", "") {
    offerRefresh([this] { reload(); });

    auto* avatar = Gtk::manage(new Gtk::Image("avatar-default-symbolic", Gtk::ICON_SIZE_DIALOG));
    avatar->set_halign(Gtk::ALIGN_CENTER);
    name_.get_style_context()->add_class("account-name");
    name_.set_line_wrap(true);
    email_.set_line_wrap(true);
    email_.set_selectable(true);
    // Making a label selectable also makes it focusable, so this has to come after set_selectable
    // to take effect.
    email_.set_can_focus(false);
    chips_.set_halign(Gtk::ALIGN_CENTER);
    header_.get_style_context()->add_class("account-header");
    header_.pack_start(*avatar, false, false);
    header_.pack_start(name_, false, false);
    header_.pack_start(email_, false, false);
    header_.pack_start(chips_, false, false);

    upgrade_.set_image_from_icon_name("go-up-symbolic");
    upgrade_.set_always_show_image(true);
    upgrade_.set_label("");
    upgrade_.get_style_context()->add_class("suggested-action");
    upgrade_.get_style_context()->add_class("plan-upgrade-button");
    upgrade_.signal_clicked().connect([this] {
        // The screen factory may be empty, so it is tested before the call; it is called anew for
        // each press.
        if (context_.subscriptionScreen) {
            context_.navigation.push(context_.subscriptionScreen());
        }
    });
    plansErrorLabel_.get_style_context()->add_class("section-error");
    plansErrorLabel_.set_line_wrap(true);
    plansErrorLabel_.set_xalign(0.0F);
    // Keeps the show_all() at the end of the constructor from revealing an empty error line. From
    // then on only showCurrentPlan decides whether the label is visible.
    plansErrorLabel_.set_no_show_all(true);
    // This card has three lasting parts. showCurrentPlan empties planRows_ alone instead of
    // clearing the whole body, as the other cards do, because the button and the error label are
    // members that must stay in place.
    currentPlan_.body().pack_start(planRows_, false, false);
    currentPlan_.body().pack_start(upgrade_, false, false);
    currentPlan_.body().pack_start(plansErrorLabel_, false, false);

    Gtk::Box& column = content();
    column.set_spacing(16);
    for (Gtk::Widget* part :
         std::initializer_list<Gtk::Widget*>{&header_, &personal_, &accountUsage_, &deviceUsage_,
                                             &currentPlan_, &dates_, &history_}) {
        column.pack_start(*part, false, false);
    }
    column.set_margin_top(16);
    column.set_margin_bottom(24);
    column.set_margin_start(16);
    column.set_margin_end(16);

    // One handler serves all six sources and redraws the whole page, so no card needs to know
    // which provider it depends on. A language change works the same way, since each show method
    // fetches kit::texts() again.
    const auto rebuild = [this] { refresh(); };
    changes_.push_back(context_.state.auth->addListener(rebuild));
    changes_.push_back(context_.state.userUsage->addListener(rebuild));
    changes_.push_back(context_.state.deviceUsage->addListener(rebuild));
    changes_.push_back(context_.state.subscriptionHistory->addListener(rebuild));
    changes_.push_back(context_.state.api->addListener(rebuild));
    changes_.push_back(theme::ThemeController::instance().locale().addListener(rebuild));
    // Draws what the providers already hold, so the page has content before its own load begins.
    // It precedes show_all() so that the widgets it creates are shown as well.
    refresh();
    show_all();
    scope_.spawn(_afterFirstFrame());
}

// Starts a load without checking for one already under way, so two can overlap.
void AccountPage::reload() {
    scope_.spawn(_loadPage());
}

core::Task<void> AccountPage::_afterFirstFrame() {
    // Gives the page a frame to appear before the load and its first redraws begin.
    co_await core::nextFrame();
    co_await _loadPage();
}

// Makes sure there has been an attempt to find a user, then loads usage, device usage, history and
// plans together. The closing refresh() covers the state after all of it; the provider listeners
// redraw the page in between.
core::Task<void> AccountPage::_loadPage() {
    // Counts this load until it ends, however it ends.
    struct Running {
        // A count rather than a flag because loads can overlap: with two under way it is 2, and
        // the first to end leaves 1. The destructor lowers it on a normal end, on an exception and
        // when the suspended coroutine is destroyed.
        int& count;
        explicit Running(int& loads) : count(++loads) {}
        ~Running() { --count; }
    } running{loadsRunning_};
    AuthProvider& auth = *context_.state.auth;
    // The login attempt is awaited before any load is created. Once it returns, the loads go ahead
    // whether or not it produced a user, and the cards show their texts for a missing user.
    if (!auth.user()) {
        co_await auth.tryAutoLogin();
    }
    std::vector<core::Task<void>> loads;
    loads.push_back(context_.state.userUsage->loadUsage());
    loads.push_back(context_.state.deviceUsage->loadUsage());
    loads.push_back(context_.state.subscriptionHistory->loadHistory());
    loads.push_back(_loadPlans());
    // An exception that leaves this await also skips the refresh below. A failed plans load does
    // not get that far as an exception, because _loadPlans catches it.
    co_await core::whenAll(std::move(loads));
    refresh();
}

// Loads the plans and keeps a failure as text in plansError_ instead of letting it out, so it
// appears inside the plan card and does not fail the whole page load. The first refresh() removes
// the error of an earlier attempt while the new one runs; the second shows the outcome.
core::Task<void> AccountPage::_loadPlans() {
    plansError_.reset();
    refresh();
    try {
        co_await context_.state.api->plans().load();
    } catch (const std::exception& error) {
        plansError_ = error.what();
    }
    refresh();
}

// Finds the user's plan in two passes over the list: by id first, then by key written as a number.
// With planId 7, a plan whose id is 7 wins even if an earlier one has the key "7"; the key counts
// only when no id matches. No user, no planId or no match gives nullopt, which is also the result
// while the list is still empty.
std::optional<Plan> AccountPage::resolveCurrentPlan(const std::optional<User>& user,
                                                    const std::vector<Plan>& plans) {
    if (!user || !user->planId) {
        return std::nullopt;
    }
    for (const Plan& plan : plans) {
        if (plan.id == user->planId) {
            return plan;
        }
    }
    const std::string key = std::to_string(*user->planId);
    for (const Plan& plan : plans) {
        if (plan.key == key) {
            return plan;
        }
    }
    return std::nullopt;
}

// Redraws everything from current state and can be called at any time, including during a load.
// The plan is resolved once and passed on, so the header and the plan card cannot disagree within
// one redraw.
void AccountPage::refresh() {
    const auto& texts = kit::texts();
    setTitle(texts.account());
    const std::optional<User>& user = context_.state.auth->user();
    const std::optional<Plan> plan = resolveCurrentPlan(user, context_.state.api->plans().value());
    showHeader(user, plan);
    showPersonalInformation(user);
    showAccountUsage();
    showDeviceUsage();
    showCurrentPlan(user, plan);
    showSubscriptionDates(user);
    showSubscriptionHistory();
}

void AccountPage::showHeader(const std::optional<User>& user, const std::optional<Plan>& plan) {
    const auto& texts = kit::texts();
    name_.set_text(user ? user->name : texts.account());
    email_.set_text(user ? user->email : texts.noEmailAvailable());
    // Chips are rebuilt rather than updated because their number varies: two, or three for an
    // administrator. get_children() returns a vector of its own, so removing chips does not
    // disturb the loop.
    for (Gtk::Widget* child : chips_.get_children()) {
        chips_.remove(*child);
        delete child;
    }
    const std::optional<std::string> subscription =
        user ? user->subscription : std::optional<std::string>();
    chips_.pack_start(chip(subscription.value_or(texts.noSubscription())), false, false);
    chips_.pack_start(chip(plan ? plan->name : texts.noActivePlan()), false, false);
    if (user && user->isAdmin) {
        chips_.pack_start(chip(texts.administrator()), false, false);
    }
}

void AccountPage::showPersonalInformation(const std::optional<User>& user) {
    const auto& texts = kit::texts();
    personal_.setTitle(texts.personalInformation());
    Gtk::Box& body = personal_.clearedBody();
    if (!user) {
        body.pack_start(plainText(texts.noUserData()), false, false);
        return;
    }
    body.pack_start(infoRow(texts.name(), user->name), false, false);
    body.pack_start(infoRow(texts.emailLabel(), user->email), false, false);
    body.pack_start(infoRow(texts.codeLabel(), orText(user->code, texts.notAvailable())), false,
                    false);
    body.pack_start(infoRow(texts.status(), user->active ? texts.activeLabel() : texts.inactive()),
                    false, false);
    body.pack_start(
        infoRow(texts.subscriptionLabel(), orText(user->subscription, texts.notAvailable())), false,
        false);
}

void AccountPage::showAccountUsage() {
    const auto& texts = kit::texts();
    const UserUsageProvider& usage = *context_.state.userUsage;
    accountUsage_.setTitle(texts.accountUsage());
    Gtk::Box& body = accountUsage_.clearedBody();
    // A true result means the body already shows the load state or the error, so the figures are
    // left out. isLoading() is passed as it is, so unlike the device card this one gives up its
    // figures during every reload.
    if (showLoadState(body, usage.isLoading(), usage.errorMessage())) {
        return;
    }
    body.pack_start(tileGrid({
                        &figureTile(kit::kDownloadIcon, texts.download(),
                                    UserUsageProvider::formatBytes(usage.downloadBytes())),
                        &figureTile(kit::kUploadIcon, texts.upload(),
                                    UserUsageProvider::formatBytes(usage.uploadBytes())),
                        &figureTile("computer-symbolic", texts.devicesCountLabel(),
                                    std::to_string(usage.devicesCount())),
                        &figureTile("network-transmit-receive-symbolic", texts.totalTraffic(),
                                    UserUsageProvider::formatBytes(usage.downloadBytes() +
                                                                   usage.uploadBytes())),
                    }),
                    false, false);
}

void AccountPage::showDeviceUsage() {
    const auto& texts = kit::texts();
    const DeviceUsageProvider& usage = *context_.state.deviceUsage;
    deviceUsage_.setTitle(texts.currentDeviceUsage());
    // The main page reloads these figures every few seconds. Only until a load has ended on
    // this page does the card show the spinner; a later load keeps what the last one showed
    // (its figures or its error) until it ends, so the card does not blink.
    if (usage.isLoading()) {
        // Remembers that a load was seen running while this page exists. It is never reset here,
        // so figures the provider already had when the page opened do not count as a finished
        // load.
        deviceLoadSeen_ = true;
    } else {
        // Traced from opening: idle gives seen false and ended false; the first load sets seen,
        // and the spinner shows; its end sets ended to true. During the next load this branch is
        // not entered, ended stays true and the spinner stays away.
        deviceLoadEnded_ = deviceLoadSeen_;
        // Copied only while no load runs, so a change the provider makes to its message during a
        // load does not reach the card.
        deviceUsageError_ = usage.errorMessage();
    }
    Gtk::Box& body = deviceUsage_.clearedBody();
    if (showLoadState(body, usage.isLoading() && !deviceLoadEnded_, deviceUsageError_)) {
        return;
    }
    body.pack_start(tileGrid({
                        &figureTile(kit::kDownloadIcon, texts.download(),
                                    DeviceUsageProvider::formatBytes(usage.downloadBytes())),
                        &figureTile(kit::kUploadIcon, texts.upload(),
                                    DeviceUsageProvider::formatBytes(usage.uploadBytes())),
                        &figureTile("network-transmit-receive-symbolic", texts.totalTraffic(),
                                    DeviceUsageProvider::formatBytes(usage.downloadBytes() +
                                                                     usage.uploadBytes())),
                    }),
                    false, false);
}

void AccountPage::showCurrentPlan(const std::optional<User>& user,
                                  const std::optional<Plan>& plan) {
    const auto& texts = kit::texts();
    currentPlan_.setTitle(texts.currentPlan());
    for (Gtk::Widget* child : planRows_.get_children()) {
        planRows_.remove(*child);
        delete child;
    }
    // An absent subscription compares unequal to "active", and the comparison is case-sensitive.
    // The result matters only when no plan was resolved: an active user then sees the text for an
    // assigned plan, anyone else the one for no active plan.
    const bool assigned = user && user->subscription == "active";
    const std::string planName =
        plan ? plan->name : (assigned ? texts.assignedPlan() : texts.noActivePlan());
    planRows_.pack_start(infoRow(texts.planLabel(), planName), false, false);
    planRows_.pack_start(
        infoRow(texts.intervalLabel(), plan ? plan->interval : texts.notAvailable()), false, false);
    planRows_.pack_start(
        infoRow(texts.trafficLimitLabel(),
                plan ? UserUsageProvider::formatBytes(plan->trafficLimit) : texts.notAvailable()),
        false, false);
    planRows_.pack_start(
        infoRow(texts.subscriptionLabel(),
                orText(user ? user->subscription : std::nullopt, texts.notAvailable())),
        false, false);
    const bool isLoadingPlans = context_.state.api->plans().isLoading();
    upgrade_.set_label(isLoadingPlans ? texts.loadingPlans() : texts.upgradePlan());
    // Without a subscription screen the button would lead nowhere.
    upgrade_.set_sensitive(!isLoadingPlans && static_cast<bool>(context_.subscriptionScreen));
    // Set on every redraw, so clearing plansError_ is enough to empty and hide the line.
    plansErrorLabel_.set_text(plansError_.value_or(""));
    plansErrorLabel_.set_visible(plansError_.has_value());
}

void AccountPage::showSubscriptionDates(const std::optional<User>& user) {
    const auto& texts = kit::texts();
    dates_.setTitle(texts.subscriptionDates());
    Gtk::Box& body = dates_.clearedBody();
    if (!user) {
        body.pack_start(plainText(texts.noSubscriptionData()), false, false);
        return;
    }
    const std::string missing = texts.notAvailableAlt();
    // The value keeps its left-to-right order inside Arabic or Persian text. The call also wraps
    // the `missing` text and a text that localDateTime returns unchanged because it could not be
    // read.
    body.pack_start(infoRow(texts.startedAt(),
                            core::leftToRight(localDateTime(user->subscriptionStartedAt, missing))),
                    false, false);
    body.pack_start(infoRow(texts.endsAt(),
                            core::leftToRight(localDateTime(user->subscriptionEndsAt, missing))),
                    false, false);
    body.pack_start(infoRow(texts.renewedAt(),
                            core::leftToRight(localDateTime(user->subscriptionRenewedAt, missing))),
                    false, false);
    body.pack_start(infoRow(texts.canceledAt(), core::leftToRight(localDateTime(
                                                    user->subscriptionCanceledAt, missing))),
                    false, false);
}

void AccountPage::showSubscriptionHistory() {
    const auto& texts = kit::texts();
    const SubscriptionHistoryProvider& history = *context_.state.subscriptionHistory;
    history_.setTitle(texts.subscriptionHistory());
    Gtk::Box& body = history_.clearedBody();
    // A reload over a list already shown keeps showing it.
    if (showLoadState(body, history.isLoading() && history.history().empty(),
                      history.errorMessage())) {
        return;
    }
    // Tested after the load state, so the text for an empty history is not shown in place of a
    // first load or an error.
    if (history.history().empty()) {
        body.pack_start(plainText(texts.noSubscriptionHistory()), false, false);
        return;
    }
    const std::string missing = texts.notAvailableAlt();
    // Entries appear in the order the provider holds them; nothing is sorted here.
    for (const UserSubscription& entry : history.history()) {
        auto* block = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
        block->get_style_context()->add_class("history-entry");
        block->pack_start(plainText(entry.planName.value_or(texts.unknownPlan()), "history-plan"),
                          false, false);
        block->pack_start(infoRow(texts.status(), orText(entry.subscription, texts.notAvailable())),
                          false, false);
        block->pack_start(
            infoRow(texts.startedAt(), core::leftToRight(localDateTime(entry.startedAt, missing))),
            false, false);
        block->pack_start(
            infoRow(texts.endsAt(), core::leftToRight(localDateTime(entry.endsAt, missing))), false,
            false);
        block->pack_start(infoRow(texts.price(), historyPrice(entry)), false, false);
        block->pack_start(
            infoRow(texts.trafficLimitLabel(),
                    entry.trafficLimit ? UserUsageProvider::formatBytes(*entry.trafficLimit)
                                       : texts.notAvailable()),
            false, false);
        // Notes made only of white space get no row. Trimming is for this test alone; the row
        // shows the text as it came.
        if (entry.notes && !core::trimmedText(*entry.notes).empty()) {
            block->pack_start(infoRow(texts.notesLabel(), *entry.notes), false, false);
        }
        block->show_all();
        body.pack_start(*block, false, false);
    }
}

}  // namespace vorn::ui::account
