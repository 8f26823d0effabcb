#include "app/ui/servers/servers_page.h"

#include <exception>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/connection/connect_outcome_text.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/width_cap.h"
#include "app/utils/app_logger.h"

namespace vorn::ui {
namespace {

constexpr char kClassName[] = "ServersPage";

bool blank(const std::string& text) {
    return core::trimmedText(text).empty();
}

}  // namespace

ServersPage::ServersPage(ScreenContext& context)
    : kit::Page(context.navigation, kit::kListWidth),
      context_(context),
      flow_(context.state.vpn->connection()),
      choice_(*context.state.vpn),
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
        if (edge == Gtk::POS_TOP && !isLoading_) {
            scope_.spawn(_loadData());
        }
    });
    if (context_.subscriptionScreen) {
        upgrade_ = std::make_unique<Gtk::Button>();
        upgradeIcon_.set_from_icon_name("starred-symbolic", Gtk::ICON_SIZE_BUTTON);
        upgradeContent_.pack_start(upgradeIcon_, false, false);
        upgradeContent_.pack_start(upgradeText_, false, false);
        upgrade_->add(upgradeContent_);
        upgrade_->get_style_context()->add_class("upgrade-button");
        upgrade_->get_style_context()->add_class("suggested-action");
        upgrade_->set_halign(Gtk::ALIGN_END);
        upgrade_->set_margin_start(16);
        upgrade_->set_margin_end(16);
        upgrade_->set_margin_top(16);
        upgrade_->set_margin_bottom(16);
        upgrade_->signal_clicked().connect(
            [this] { context_.navigation.push(context_.subscriptionScreen()); });
        // Floats at the end of the list's own column, not in the window's corner.
        upgradeColumn_.pack_end(*upgrade_, false, false);
        Gtk::Widget& floating = kit::capWidth(upgradeColumn_, kit::kListWidth);
        floating.set_valign(Gtk::ALIGN_END);
        addOverlay(floating, kit::Page::Overlay::passThrough);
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

ServersPage::~ServersPage() {
    shown_.revoke();
}

void ServersPage::on_map() {
    kit::Page::on_map();
    if (!didLoad_) {
        didLoad_ = true;
        scope_.spawn(_loadData());
    }
}

void ServersPage::goBack() {
    if (!shown_.watch()) {
        return;
    }
    // Only this way back makes the pick the session's: another one (the stack emptied from
    // elsewhere) leaves the session's server as it was.
    choice_.commit(context_.state.auth->user());
    shown_.revoke();
    context_.navigation.pop();
}

bool ServersPage::vpnRunning() const {
    return context_.state.vpn->state() == VpnViewState::connected;
}

std::optional<User> ServersPage::user() const {
    const AuthProvider& auth = *context_.state.auth;
    if (auth.isAuthenticated()) {
        if (const std::optional<User>& loaded = context_.state.api->account().value()) {
            return loaded;
        }
    }
    return auth.user();
}

bool ServersPage::connectedNow() const {
    const VpnProvider& vpn = *context_.state.vpn;
    return vpn.isConnected() || vpn.state() == VpnViewState::connected;
}

bool ServersPage::busy() const {
    const VpnViewState state = context_.state.vpn->state();
    return isToggling_ || state == VpnViewState::preparing || state == VpnViewState::connecting ||
           state == VpnViewState::disconnecting;
}

std::vector<ServerListCard*> ServersPage::serverCards() {
    std::vector<ServerListCard*> cards;
    for (const auto& card : cards_) {
        cards.push_back(card.get());
    }
    return cards;
}

void ServersPage::select(const VpnServer& server) {
    if (busy()) {
        return;
    }
    choice_.choose(server);
    refresh();
}

void ServersPage::refresh() {
    const auto& texts = kit::texts();
    setTitle(texts.serversLabel());
    showState(isLoading_ ? State::loading : State::content);
    const bool pageBusy = busy();
    const bool running = vpnRunning();
    statusCard_.update({running, traffic_.used, traffic_.limit, !user(), pageBusy});
    if (upgrade_) {
        upgrade_->set_sensitive(!pageBusy);
        upgradeText_.set_text(texts.upgrade());
    }
    showCards();
}

void ServersPage::showCards() {
    // Rows are kept and refilled, so the focused row keeps its focus across a refresh.
    while (cards_.size() > servers_.size()) {
        list_.remove(*cards_.back());
        cards_.pop_back();
    }
    while (cards_.size() < servers_.size()) {
        cards_.push_back(
            std::make_unique<ServerListCard>([this](const VpnServer& server) { select(server); },
                                             [this] { scope_.spawn(_toggleVpn()); }));
        list_.append(*cards_.back());
    }
    const bool pageBusy = busy();
    const bool running = vpnRunning();
    const std::optional<VpnServer>& chosen = choice_.selected();
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        const VpnServer& server = servers_[i];
        const bool selected = chosen && chosen->id == server.id;
        cards_[i]->update({server, selected, selected && running, selected && pageBusy});
    }
}

core::Task<void> ServersPage::_loadData() {
    const core::Liveness shown = shown_.watch();
    if (!shown) {
        co_return;
    }
    isLoading_ = true;
    refresh();
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        VpnProvider& vpn = *context_.state.vpn;
        AuthProvider& auth = *context_.state.auth;
        std::vector<VpnServer> servers = co_await vpn.getServers();
        if (auth.isAuthenticated()) {
            // Held in the data state, where user() reads it.
            co_await context_.state.api->account().load();
        }
        if (!shown) {
            co_return;
        }
        servers_ = std::move(servers);
        choice_.chooseFirstIfNone(servers_);
        isLoading_ = false;
        refresh();
        const std::optional<std::string>& apiError = context_.state.api->errorMessage();
        if (apiError && servers_.empty()) {
            _showSnackBar(*apiError);
        }
        if (user()) {
            co_await _pollUsage();
        }
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (!failure) {
        co_return;
    }
    const std::string message =
        co_await flow_.reportFailure(kClassName, "_loadData", failure, stackTrace);
    if (!shown) {
        co_return;
    }
    isLoading_ = false;
    refresh();
    _showSnackBar(message.empty() ? kit::texts().failedToLoadData() : message);
}

core::Task<void> ServersPage::_pollUsage() {
    const core::Liveness shown = shown_.watch();
    if (!user() || !shown) {
        co_return;
    }
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        ApiProvider& api = *context_.state.api;
        co_await api.trafficStats().load();
        const std::optional<TrafficUsage> reading = api.trafficUsage();
        if (!shown || !reading) {
            co_return;
        }
        traffic_ = *reading;
        refresh();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await AppLogger::log(std::string(kClassName) + "._pollUsage failed: " +
                                core::describeException(failure) + "\n" + stackTrace);
    }
}

void ServersPage::onSessionRefused(const ConnectionFlow::Refused& refusal) {
    if (!shown_.watch()) {
        return;
    }
    refresh();
    if (refusal.planRefusal) {
        scope_.spawn(_openSubscriptionScreen(refusal.message));
    } else {
        _showSnackBar(refusal.message);
    }
}

core::Task<void> ServersPage::_toggleVpn() {
    if (isToggling_) {
        co_return;
    }
    if (!choice_.selected()) {
        _showSnackBar(kit::texts().selectServerFirst());
        co_return;
    }
    const core::Liveness shown = shown_.watch();
    isToggling_ = true;
    refresh();
    struct ClearWhenDone {
        ServersPage& page;
        core::Liveness shown;
        ~ClearWhenDone() {
            if (shown) {
                page.isToggling_ = false;
                page.refresh();
            }
        }
    } clear{*this, shown};
    if (connectedNow()) {
        co_await _stopVpn();
    } else {
        co_await _startVpn();
    }
}

core::Task<void> ServersPage::_startVpn() {
    const core::Liveness shown = shown_.watch();
    std::optional<User> account = user();
    VpnServer server = *choice_.selected();
    const ConnectionFlow::Outcome outcome =
        co_await flow_.connect(std::move(account), std::move(server));
    if (!shown) {
        co_return;
    }
    refresh();
    const auto* refused = std::get_if<ConnectionFlow::Refused>(&outcome);
    const std::string text = connectOutcomeText(outcome, ConnectControl::serversPage);
    if (refused && refused->planRefusal) {
        co_await _openSubscriptionScreen(text);
    } else {
        _showSnackBar(text);
    }
}

core::Task<void> ServersPage::_stopVpn() {
    const core::Liveness shown = shown_.watch();
    const ConnectionFlow::StopFailure failure = co_await flow_.disconnect();
    if (!shown) {
        co_return;
    }
    if (failure) {
        _showSnackBar(stopFailureText(*failure));
        co_return;
    }
    refresh();
}

core::Task<void> ServersPage::_openSubscriptionScreen(std::string message) {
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

void ServersPage::_showSnackBar(const std::string& text) {
    if (!shown_.watch() || blank(text)) {
        return;
    }
    context_.snackBar.showMessage(text);
}

}  // namespace vorn::ui
