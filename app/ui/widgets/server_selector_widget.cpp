#include "app/ui/widgets/server_selector_widget.h"

#include "app/providers/vpn_provider.h"

namespace vorn::ui {
namespace {

constexpr int kFlagBoxSide = 44;

}  // namespace

ServerSelectorWidget::ServerSelectorWidget(VpnProvider& vpn)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), vpn_(vpn) {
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
    pack_start(name_, true, true);
    refresh();
    vpnChanges_ = vpn_.addListener([this] {
        if (watched() != shown_) {
            refresh();
        }
    });
    show_all();
}

ServerSelectorWidget::Watched ServerSelectorWidget::watched() const {
    Watched now;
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
}

}  // namespace vorn::ui
