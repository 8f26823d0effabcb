/*
 * Lays out one row of flag, name and link, and keeps it in step with the controller by comparing
 * snapshots. A controller notification builds a fresh snapshot of the selected server, and the
 * labels are rewritten only if it differs from the one last shown. Language changes take a
 * separate path that touches the link alone, since flag and name come from the server
 * untranslated.
 */
#include "app/ui/connection/server_selector_widget.h"

#include <utility>

#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kFlagBoxSide = 44;

}  // namespace

ServerSelectorWidget::ServerSelectorWidget(VpnProvider& vpn, std::function<void()> openServersPage)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12),
      vpn_(vpn),
      openServersPage_(std::move(openServersPage)) {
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
    // Needs a non-empty callback: calling an empty std::function throws.
    link_.signal_clicked().connect([this] { openServersPage_(); });
    // Only the name expands, so a long one is cut with an ellipsis and does not push the link out
    // of the row.
    pack_start(name_, true, true);
    pack_start(link_, false, false);
    refresh();
    vpnChanges_ = vpn_.addListener([this] {
        if (watched() != shown_) {
            refresh();
        }
    });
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
    if (const auto& server = vpn_.selectedServer()) {
        // With no server selected the snapshot keeps its defaults, a null id and empty strings,
        // and the row shows blank labels.
        now.serverId = server->id;
        now.name = server->name;
        now.flag = server->flag;
    }
    return now;
}

void ServerSelectorWidget::refresh() {
    // Stored with the labels so that the listener's next comparison is against what is on screen;
    // otherwise an unchanged server would be redrawn on later notifications.
    shown_ = watched();
    flag_.set_text(shown_.flag);
    name_.set_text(shown_.name);
}

}  // namespace vorn::ui
