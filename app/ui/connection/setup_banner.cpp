#include "app/ui/connection/setup_banner.h"

#include <gtkmm/box.h>
#include <gtkmm/clipboard.h>

#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/connection/setup_notice.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kCopyResponse = 1;

std::string commandLines(const SetupStatus& status) {
    std::string lines;
    for (const std::string& command : status.fixCommands) {
        lines += (lines.empty() ? "" : "\n") + command;
    }
    return lines;
}

}  // namespace

SetupBanner::SetupBanner(VpnProvider& vpn) : vpn_(vpn) {
    set_message_type(Gtk::MESSAGE_WARNING);
    get_style_context()->add_class("setup-banner");
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    text_.set_line_wrap(true);
    text_.set_xalign(0.0F);
    texts->pack_start(text_, false, false);
    // Selectable so the command can be copied with the mouse too; out of the Tab order, where GTK
    // would select the whole text each time the focus passed by (the Copy button is the
    // keyboard's way).
    commands_.set_selectable(true);
    commands_.set_can_focus(false);
    commands_.set_line_wrap(true);
    commands_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    commands_.set_xalign(0.0F);
    commands_.get_style_context()->add_class("setup-command");
    commands_.set_no_show_all(true);
    texts->pack_start(commands_, false, false);
    texts->show_all();
    // gtkmm hands the content area out as a plain widget; it is a box.
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(gobj())),
                      GTK_WIDGET(texts->gobj()));
    copy_ = add_button(kit::texts().copy(), kCopyResponse);
    signal_response().connect([this](int response) {
        if (response == kCopyResponse) {
            Gtk::Clipboard::get()->set_text(commands_.get_text());
            copy_->set_label(kit::texts().copied());
        }
    });
    set_no_show_all(true);
    refresh();
    vpnChanges_ = vpn_.addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
}

void SetupBanner::refresh() {
    const std::optional<SetupStatus>& status = vpn_.setupStatus();
    const std::string notice = status ? setupNoticeSentences(*status) : std::string();
    const std::string commands = status && !notice.empty() ? commandLines(*status) : std::string();
    if (text_.get_text() != notice) {
        text_.set_text(notice);
    }
    if (commands_.get_text() != commands) {
        commands_.set_text(commands);
    }
    commands_.set_visible(!commands.empty());
    copy_->set_visible(!commands.empty());
    copy_->set_label(kit::texts().copy());
    copy_->set_tooltip_text(kit::texts().copyCommand());
    set_visible(!notice.empty());
}

}  // namespace vorn::ui
