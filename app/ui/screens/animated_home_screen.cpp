/*
 * Shows the servers page and drives loading, server choice and the VPN switch from one set of
 * members. Handlers spawn coroutines in scope_; these await the providers or the connection flow,
 * write the members and call refresh(), which redraws the widgets from them. Since the page can
 * leave during an await, each coroutine takes a liveness from shown_ first and tests it before
 * touching the page again. Leaving through goBack() stores the result, revokes shown_ and pops, in
 * that order.
 */
#include "app/ui/screens/animated_home_screen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/width_cap.h"
#include "app/ui/widgets/connect_outcome_text.h"
#include "app/utils/app_logger.h"

namespace vorn::ui {
namespace {

constexpr char kClassName[] = "AnimatedHomeScreen";

bool blank(const std::string& text) {
    return core::trimmedText(text).empty();
}

std::int64_t truncated(double number) {
    // Past the ends of the integers a count of bytes means "very many", not garbage.
    constexpr double kLargest = 9.2e18;
    // The clamp comes before the cast because converting a double outside the 64-bit range is
    // undefined. 1e30 becomes 9.2e18, just under the largest integer, and -2.7 becomes -2.
    return static_cast<std::int64_t>(std::trunc(std::clamp(number, -kLargest, kLargest)));
}

// A JSON null counts as absent, so readUsage() goes on to its second key.
bool present(const Json& usage, const char* key) {
    const auto found = usage.find(key);
    return found != usage.end() && !found->is_null();
}

}  // namespace

// The initializers depend on the members' declaration order: openedWith_ copies the parameter
// before selectedServer_ moves it away, and argumentServerId_ reads the copy, not the emptied
// parameter.
AnimatedHomeScreen::AnimatedHomeScreen(ScreenContext& context,
                                       std::optional<VpnServer> selectedServer, bool vpnRunning,
                                       ResultSlot result)
    : kit::Page(context.navigation, kit::kListWidth),
      context_(context),
      openedWith_(selectedServer),
      result_(std::move(result)),
      flow_(context.state.vpn->connection()),
      selectedServer_(std::move(selectedServer)),
      vpnRunning_(vpnRunning),
      argumentServerId_(openedWith_ ? std::optional(openedWith_->id) : std::nullopt),
      argumentRunning_(vpnRunning),
      statusCard_([this] { scope_.spawn(_toggleVpn()); }) {
    get_style_context()->add_class("servers-page");

    setBack([this] { goBack(); });
    offerRefresh([this] { scope_.spawn(_loadData()); });

    list_.set_selection_mode(Gtk::SELECTION_NONE);
    list_.get_style_context()->add_class("server-list");
    list_.signal_row_activated().connect([](Gtk::ListBoxRow* row) {
        if (auto* card = dynamic_cast<ServerListCard*>(row)) {
            card->tap();
        }
    });
    Gtk::Box& column = content();
    column.set_spacing(16);
    column.get_style_context()->add_class("servers-column");
    column.pack_start(statusCard_, false, false);
    column.pack_start(list_, false, false);
    // Scrolling on past the top refreshes, as pulling the list down does on a touch screen.
    scroller().signal_edge_overshot().connect([this](Gtk::PositionType edge) {
        // isLoading_ starts true, so overshooting cannot start a second load beside the first one.
        if (edge == Gtk::POS_TOP && !isLoading_) {
            scope_.spawn(_loadData());
        }
    });
    // Without a subscription screen upgrade_ stays null, which is why refresh() tests it.
    if (context_.subscriptionScreen) {
        upgrade_ = std::make_unique<Gtk::Button>();
        upgradeIcon_.set_from_icon_name("starred-symbolic", Gtk::ICON_SIZE_BUTTON);
        upgradeContent_.pack_start(upgradeIcon_, false, false);
        upgradeContent_.pack_start(upgradeText_, false, false);
        upgrade_->add(upgradeContent_);
        upgrade_->get_style_context()->add_class("upgrade-button");
        upgrade_->get_style_context()->add_class("suggested-action");
        upgrade_->set_halign(Gtk::ALIGN_END);
        upgrade_->set_valign(Gtk::ALIGN_END);
        upgrade_->set_margin_start(16);
        upgrade_->set_margin_end(16);
        upgrade_->set_margin_top(16);
        upgrade_->set_margin_bottom(16);
        upgrade_->signal_clicked().connect(
            [this] { context_.navigation.push(context_.subscriptionScreen()); });
        addOverlay(*upgrade_);
    }

    refresh();
    vpnChanges_ = context_.state.vpn->addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] {
        refresh();
        showCards();
    });
    usageDue_ = flow_.usageDue().subscribe([this] { scope_.spawn(_pollUsage()); });
    sessionRefusals_ = flow_.sessionRefused().subscribe(
        [this](const ConnectionFlow::Refused& refusal) { onSessionRefused(refusal); });
    show_all();
}

AnimatedHomeScreen::~AnimatedHomeScreen() {
    // Revoking comes before the members are destroyed, so a coroutine that unwinds while scope_
    // ends finds the page gone and does not refresh it.
    shown_.revoke();
}

void AnimatedHomeScreen::on_map() {
    kit::Page::on_map();
    // Mapping can happen again, for instance when a page above this one is closed; only the first
    // time loads the data.
    if (!didLoad_) {
        didLoad_ = true;
        scope_.spawn(_loadData());
    }
}

// Compares with the opener's last values, not with the page's own. Opened with server 3, the user
// picks 5: a new call with 3 leaves 5 in place, while a call with 7 replaces it.
void AnimatedHomeScreen::setArguments(std::optional<VpnServer> selectedServer, bool vpnRunning) {
    // Only what the opener changed replaces the page's own values.
    if (vpnRunning != argumentRunning_) {
        argumentRunning_ = vpnRunning;
        vpnRunning_ = vpnRunning;
    }
    const auto id = selectedServer ? std::optional(selectedServer->id) : std::nullopt;
    if (id != argumentServerId_) {
        argumentServerId_ = id;
        selectedServer_ = std::move(selectedServer);
    }
    refresh();
}

ServersPageResult AnimatedHomeScreen::result() const {
    const auto idOf = [](const std::optional<VpnServer>& server) {
        return server ? std::optional(server->id) : std::nullopt;
    };
    // Compares with the server given at construction, not with later arguments. Picking another
    // server and then the first one again gives false; opening with none and getting the default
    // from _loadData() gives true.
    return {selectedServer_, vpnRunning_, idOf(selectedServer_) != idOf(openedWith_)};
}

void AnimatedHomeScreen::goBack() {
    // A second press after leaving must not pop another page off the stack.
    if (!shown_.watch()) {
        return;
    }
    if (result_) {
        *result_ = result();
    }
    shown_.revoke();
    context_.navigation.pop();
}

bool AnimatedHomeScreen::connectedNow() const {
    const VpnProvider& vpn = *context_.state.vpn;
    return vpn.isConnected() || vpn.state() == VpnViewState::connected;
}

// Covers the page's own toggle as well as a change that the provider reports from elsewhere.
bool AnimatedHomeScreen::busy() const {
    const VpnViewState state = context_.state.vpn->state();
    return isToggling_ || state == VpnViewState::preparing || state == VpnViewState::connecting ||
           state == VpnViewState::disconnecting;
}

std::vector<ServerListCard*> AnimatedHomeScreen::serverCards() {
    std::vector<ServerListCard*> cards;
    for (const auto& card : cards_) {
        cards.push_back(card.get());
    }
    return cards;
}

// A tap during a change is dropped, so the selection does not drift from the server being
// connected. While the VPN runs, a pick changes only the selection; it does not move the session.
void AnimatedHomeScreen::select(const VpnServer& server) {
    if (busy()) {
        return;
    }
    selectedServer_ = server;
    refresh();
}

// Call this after any change to the members: it derives everything shown from them and keeps no
// state of its own, so extra calls do no harm.
void AnimatedHomeScreen::refresh() {
    const auto& texts = kit::texts();
    setTitle(texts.serversLabel());
    showState(isLoading_ ? State::loading : State::content);
    const bool pageBusy = busy();
    statusCard_.update({vpnRunning_, usedTraffic_, trafficLimit_, user_, pageBusy});
    if (upgrade_) {
        upgrade_->set_sensitive(!pageBusy);
        upgradeText_.set_text(texts.upgrade());
    }
    showCards();
}

void AnimatedHomeScreen::showCards() {
    // Rows are kept and refilled, so the focused row keeps its focus across a refresh.
    while (cards_.size() > servers_.size()) {
        // cards_ owns the rows, so a row leaves the list before pop_back() destroys it. With 5
        // cards and 3 servers the last two go and the first three are refilled below.
        list_.remove(*cards_.back());
        cards_.pop_back();
    }
    while (cards_.size() < servers_.size()) {
        // The callbacks bind no particular server, so a card refilled with another one needs no
        // new wiring.
        cards_.push_back(
            std::make_unique<ServerListCard>([this](const VpnServer& server) { select(server); },
                                             [this] { scope_.spawn(_toggleVpn()); }));
        list_.append(*cards_.back());
    }
    const bool pageBusy = busy();
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        const VpnServer& server = servers_[i];
        // Matching by id keeps the selection across a reload, which brings new server objects. A
        // selected server that is not in the list stays selected with no card marked.
        const bool selected = selectedServer_ && selectedServer_->id == server.id;
        cards_[i]->update({server, selected, selected && vpnRunning_, selected && pageBusy});
    }
}

// Fetches into locals and hands them to the page only when both requests are done, so a failure
// leaves the previous list and user in place.
core::Task<void> AnimatedHomeScreen::_loadData() {
    const core::Liveness shown = shown_.watch();
    if (!shown) {
        co_return;
    }
    isLoading_ = true;
    refresh();
    // A catch block cannot contain co_await, so the failure is kept here and reported after the
    // try.
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        VpnProvider& vpn = *context_.state.vpn;
        AuthProvider& auth = *context_.state.auth;
        std::vector<VpnServer> servers = co_await vpn.getServers();
        std::optional<User> user = auth.user();
        if (auth.isAuthenticated()) {
            std::optional<User> fetched = co_await context_.state.api->fetchUser();
            if (fetched) {
                user = std::move(fetched);
            } else {
                // Read again, because the stored user may have changed during the request.
                user = auth.user();
            }
        }
        if (!shown) {
            co_return;
        }
        servers_ = std::move(servers);
        user_ = std::move(user);
        // The first server is only a default: a choice already made is kept, even when the new
        // list lacks it.
        if (!selectedServer_ && !servers_.empty()) {
            selectedServer_ = servers_.front();
        }
        isLoading_ = false;
        refresh();
        const std::optional<std::string>& apiError = context_.state.api->errorMessage();
        // With servers to show, an API error stays silent.
        if (apiError && servers_.empty()) {
            _showSnackBar(*apiError);
        }
        // Loading has ended by now, so the servers are usable while the traffic is still being
        // fetched. _pollUsage() handles a failed request itself, so it does not turn into a failed
        // load.
        if (user_) {
            co_await _pollUsage();
        }
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (!failure) {
        co_return;
    }
    // The report is made even if the page has left; only the message depends on it being shown.
    const std::string message =
        co_await flow_.reportFailure(kClassName, "_loadData", failure, stackTrace);
    if (!shown) {
        co_return;
    }
    isLoading_ = false;
    refresh();
    _showSnackBar(message.empty() ? kit::texts().failedToLoadData() : message);
}

// A usage object of {"traffic_used": null, "usage": "1500"} gives 1500 used and no limit. An
// absent limit stays empty, which differs from a limit of 0; anything but an object gives the
// defaults.
AnimatedHomeScreen::UsageReading AnimatedHomeScreen::readUsage(const Json& usage) {
    UsageReading reading;
    if (!usage.is_object()) {
        return reading;
    }
    reading.used = _readInt(present(usage, "traffic_used") ? usage["traffic_used"]
                                                           : usage.value("usage", Json()));
    if (present(usage, "traffic_limit")) {
        reading.limit = _readInt(usage["traffic_limit"]);
    } else if (present(usage, "limit")) {
        reading.limit = _readInt(usage["limit"]);
    }
    return reading;
}

std::int64_t AnimatedHomeScreen::_readInt(const Json& value) {
    if (value.is_number_integer()) {
        // An unsigned value above the signed range is capped at its maximum instead of turning
        // negative.
        return value.is_number_unsigned()
                   ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                         value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                   : value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        return truncated(value.get<double>());
    }
    if (value.is_null()) {
        return 0;
    }
    std::string text =
        core::trimmedText(value.is_string() ? value.get<std::string>() : value.dump());
    // std::from_chars takes a minus sign but no plus, so " +42 " needs this step to give 42.
    if (!text.empty() && text.front() == '+') {
        text.erase(0, 1);
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number: "12.5" and "12 GB" give 0. So does text too large for 64
    // bits, unlike a JSON number, which is capped.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return 0;
    }
    return number;
}

core::Task<void> AnimatedHomeScreen::_pollUsage() {
    const core::Liveness shown = shown_.watch();
    if (!user_ || !shown) {
        co_return;
    }
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        const std::optional<Json> usage = co_await context_.state.api->fetchUsage();
        // Without an answer the last figures stay. An answer replaces both, so one without a limit
        // clears the old limit.
        if (!shown || !usage) {
            co_return;
        }
        const UsageReading reading = readUsage(*usage);
        usedTraffic_ = reading.used;
        trafficLimit_ = reading.limit;
        refresh();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    // A failure is only logged: this runs at each usage tick, and the page keeps its last figures.
    if (failure) {
        co_await AppLogger::log(std::string(kClassName) + "._pollUsage failed: " +
                                core::describeException(failure) + "\n" + stackTrace);
    }
}

void AnimatedHomeScreen::onSessionRefused(const ConnectionFlow::Refused& refusal) {
    if (!shown_.watch()) {
        return;
    }
    vpnRunning_ = false;
    refresh();
    if (refusal.planRefusal) {
        scope_.spawn(_openSubscriptionScreen(refusal.message));
    } else {
        _showSnackBar(refusal.message);
    }
}

core::Task<void> AnimatedHomeScreen::_toggleVpn() {
    // No await stands between this test and setting the flag, so two quick presses cannot both
    // pass.
    if (isToggling_) {
        co_return;
    }
    if (!selectedServer_) {
        _showSnackBar(kit::texts().selectServerFirst());
        co_return;
    }
    const core::Liveness shown = shown_.watch();
    isToggling_ = true;
    refresh();
    // The destructor clears the flag however the coroutine ends, by return or exception. It holds
    // its own liveness because the page may be gone by then.
    struct ClearWhenDone {
        AnimatedHomeScreen& page;
        core::Liveness shown;
        ~ClearWhenDone() {
            if (shown) {
                page.isToggling_ = false;
                page.refresh();
            }
        }
    } clear{*this, shown};
    // Either sign of a session means stop, so one that this page did not start can be ended here
    // too.
    if (connectedNow() || vpnRunning_) {
        co_await _stopVpn();
    } else {
        co_await _startVpn();
    }
}

core::Task<void> AnimatedHomeScreen::_startVpn() {
    const core::Liveness shown = shown_.watch();
    const ConnectionFlow::Outcome outcome = co_await flow_.connect(user_, *selectedServer_);
    if (!shown) {
        co_return;
    }
    // Taken from the provider rather than from the outcome, so the switch shows the state that
    // really holds.
    vpnRunning_ = connectedNow();
    refresh();
    const auto* refused = std::get_if<ConnectionFlow::Refused>(&outcome);
    const std::string text = connectOutcomeText(outcome, ConnectControl::serversPage);
    if (refused && refused->planRefusal) {
        // This await lasts until the subscription page is gone, and the toggle with it, so busy()
        // stays true meanwhile.
        co_await _openSubscriptionScreen(text);
    } else {
        _showSnackBar(text);
    }
}

core::Task<void> AnimatedHomeScreen::_stopVpn() {
    const core::Liveness shown = shown_.watch();
    const ConnectionFlow::StopFailure failure = co_await flow_.disconnect();
    if (!shown) {
        co_return;
    }
    // After a failed stop vpnRunning_ is left as it was, so the next press tries to disconnect
    // again.
    if (failure) {
        _showSnackBar(stopFailureText(*failure));
        co_return;
    }
    vpnRunning_ = false;
    refresh();
}

// Takes the message by value: a spawned coroutine can outlive the refusal it came from.
core::Task<void> AnimatedHomeScreen::_openSubscriptionScreen(std::string message) {
    if (!shown_.watch()) {
        co_return;
    }
    _showSnackBar(message);
    // Without a subscription screen in the app, the message is all there is to show.
    if (!context_.subscriptionScreen) {
        co_return;
    }
    std::unique_ptr<Gtk::Widget> subscription = context_.subscriptionScreen();
    co_await context_.navigation.pushAndWaitUntilGone(std::move(subscription));
}

void AnimatedHomeScreen::_showSnackBar(const std::string& text) {
    if (!shown_.watch() || blank(text)) {
        return;
    }
    context_.snackBar.showMessage(text);
}

}  // namespace vorn::ui
