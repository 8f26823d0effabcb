#include "app/ui/widgets/server_selector_widget.h"

#include <memory>

#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/texts.h"
#include "app/ui/screens/animated_home_screen.h"
#include "app/ui/screens/app_state.h"

namespace vorn::ui {
namespace {

constexpr int kFlagBoxSide = 44;

}  // namespace

ServerSelectorWidget::ServerSelectorWidget(ScreenContext& context)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), context_(context), vpn_(*context.state.vpn) {
    get_style_context()->add_class("server-selector");
    flagBox_.get_style_context()->add_class("server-flag-box");
    flagBox_.set_size_request(kFlagBoxSide, kFlagBoxSide);
    flag_.get_style_context()->add_class("server-flag");
    flag_.set_halign(Gtk::ALIGN_CENTER);
    flag_.set_valign(Gtk::ALIGN_CENTER);
    flagBox_.set_center_widget(flag_);
    flagBox_.set_valign(Gtk::ALIGN_CENTER);
    name_.get_style_context()->add_class("server-name");
    name_.set_ellipsize(Pango::ELLIPSIZE_END);
    name_.set_single_line_mode(true);
    name_.set_xalign(0);
    pack_start(flagBox_, false, false);
    linkArrow_.set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    linkContent_.pack_start(linkText_, false, false);
    linkContent_.pack_start(linkArrow_, false, false);
    link_.add(linkContent_);
    link_.set_relief(Gtk::RELIEF_NONE);
    link_.set_valign(Gtk::ALIGN_CENTER);
    link_.get_style_context()->add_class("change-server-link");
    // The coroutine is spawned into scope_ because it stays suspended for as long as the page is
    // open.
    link_.signal_clicked().connect([this] { scope_.spawn(_openServersPage()); });
    pack_start(name_, true, true);
    pack_start(link_, false, false);
    // Fills shown_ before the listener starts comparing against it.
    refresh();
    vpnChanges_ = vpn_.addListener([this] {
        if (watched() != shown_) {
            refresh();
        }
    });
    // The server's name and flag are not translated, so a language change touches only the link.
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] {
        linkText_.set_text(kit::texts().changeServer());
        link_.get_accessible()->set_name(kit::texts().changeServer());
    });
    linkText_.set_text(kit::texts().changeServer());
    link_.get_accessible()->set_name(kit::texts().changeServer());
    show_all();
}

ServerSelectorWidget::Watched ServerSelectorWidget::watched() const {
    Watched now;
    // With no server selected the id stays empty and both texts are blank, which still compares
    // unequal to any real server.
    if (const auto& server = vpn_.selectedServer()) {
        now.serverId = server->id;
        now.name = server->name;
        now.flag = server->flag;
    }
    now.connected = vpn_.state() == VpnViewState::connected;
    return now;
}

void ServerSelectorWidget::refresh() {
    shown_ = watched();
    flag_.set_text(shown_.flag);
    name_.set_text(shown_.name);
    // The raw pointer is followed only while the page's own liveness holds, since the page can be
    // gone before the coroutine resumes and clears it.
    if (openPage_ != nullptr && openPageShown_) {
        openPage_->setArguments(vpn_.selectedServer(), shown_.connected);
    }
}

core::Task<void> ServerSelectorWidget::_openServersPage() {
    if (openPage_ != nullptr) {
        co_return;
    }
    auto result = std::make_shared<std::optional<ServersPageResult>>();
    auto page = std::make_unique<AnimatedHomeScreen>(context_, vpn_.selectedServer(),
                                                     shown_.connected, result);
    openPage_ = page.get();
    openPageShown_ = page->shownLiveness();
    co_await context_.navigation.pushAndWaitUntilGone(std::move(page));
    openPage_ = nullptr;
    // Another way back than the page's own button (none gives a result) changes nothing.
    if (!*result || !(*result)->serverChanged || !(*result)->selectedServer) {
        co_return;
    }
    const ServersPageResult chosen = **result;
    co_await vpn_.updateServer(user_, *chosen.selectedServer, chosen.vpnRunning);
}

}  // namespace vorn::ui
