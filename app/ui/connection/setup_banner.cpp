#include "app/ui/connection/setup_banner.h"

#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/connection/setup_notice.h"

namespace vorn::ui {

SetupBanner::SetupBanner(VpnProvider& vpn) : vpn_(vpn) {
    set_message_type(Gtk::MESSAGE_WARNING);
    get_style_context()->add_class("setup-banner");
    text_.set_line_wrap(true);
    // Selectable so the command can be copied with the mouse; out of the Tab order, where GTK
    // would select the whole text each time the focus passed by.
    text_.set_selectable(true);
    text_.set_can_focus(false);
    text_.set_xalign(0.0F);
    // gtkmm hands the content area out as a plain widget; it is a box.
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(gobj())),
                      GTK_WIDGET(text_.gobj()));
    text_.show();
    set_no_show_all(true);
    refresh();
    vpnChanges_ = vpn_.addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
}

void SetupBanner::refresh() {
    const std::optional<SetupStatus>& status = vpn_.setupStatus();
    const std::string notice = status ? setupNoticeText(*status) : std::string();
    if (text_.get_text() != notice) {
        text_.set_text(notice);
    }
    set_visible(!notice.empty());
}

}  // namespace vorn::ui
