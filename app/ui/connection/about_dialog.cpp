#include "app/ui/connection/about_dialog.h"

#include <gtkmm/icontheme.h>

#include "app/core/settings.h"
#include "app/providers/diagnostics_report.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

// The installed program's icon; a theme icon where the program runs from its build tree.
constexpr char kAppIconName[] = "com.quendril.vornvpn";
constexpr char kFallbackIconName[] = "security-high-symbolic";

// As the package's copyright file states it.
constexpr char kLicence[] =
    "All rights reserved. No licence to copy, modify or redistribute this software is granted "
    "without the written permission of the copyright holders.";

}  // namespace

std::unique_ptr<Gtk::AboutDialog> makeAboutDialog(Gtk::Widget& over) {
    const auto& texts = kit::texts();
    auto about = std::make_unique<Gtk::AboutDialog>();
    about->set_program_name("Vorn-VPN");
    about->set_version(appVersion());
    about->set_comments(texts.aboutComments());
    about->set_logo_icon_name(
        Gtk::IconTheme::get_default()->has_icon(kAppIconName) ? kAppIconName : kFallbackIconName);
    about->set_website(VORN_PROJECT_URL);
    about->set_website_label(texts.aboutWebsite());
    about->set_copyright("© 2026 Vorn-VPN developers");
    about->set_license_type(Gtk::LICENSE_CUSTOM);
    about->set_license(kLicence);
    about->set_wrap_license(true);
    about->set_authors({"Vorn-VPN developers"});
    const std::string& chat = core::appSettings().telegramUrl;
    if (!chat.empty()) {
        about->add_credit_section(texts.support(), {"Telegram " + chat});
    }
    about->add_credit_section(
        texts.builtWith(),
        {"GTK https://gtk.org", "libhandy https://gitlab.gnome.org/GNOME/libhandy",
         "Xray https://github.com/XTLS/Xray-core"});
    if (auto* window = dynamic_cast<Gtk::Window*>(over.get_toplevel())) {
        about->set_transient_for(*window);
    }
    about->set_modal(true);
    about->signal_response().connect([dialog = about.get()](int) { dialog->hide(); });
    return about;
}

}  // namespace vorn::ui
