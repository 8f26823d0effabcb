#include "app/ui/connection/connection_time_widget.h"

#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {

ConnectionTimeWidget::ConnectionTimeWidget(VpnProvider& vpn)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), vpn_(vpn) {
    caption_.get_style_context()->add_class("dim-label");
    time_.get_style_context()->add_class("connection-time");
    pack_start(caption_, false, false);
    pack_start(time_, false, false);
    refresh();
    vpnChanges_ = vpn_.addListener([this] {
        if (time_.get_text() != vpn_.connectionTime()) {
            refresh();
        }
    });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
    show_all();
}

void ConnectionTimeWidget::refresh() {
    caption_.set_text(kit::texts().connectionTimeLabel());
    time_.set_text(vpn_.connectionTime());
}

}  // namespace vorn::ui
