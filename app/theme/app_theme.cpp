#include "app/theme/app_theme.h"

#include <utility>

namespace vorn::theme {
namespace {

// GTK 3 looks named colours up through every style provider by priority, so defining the
// theme's selection colours here recolours Adwaita's rules that use them; the rules below
// cover the places where Adwaita has its blue baked in.
std::string styleSheetFor(const AppTheme& theme) {
    return "@define-color accent_bg_color " + theme.accentColor +
           ";\n"
           "@define-color accent_fg_color " +
           theme.onAccentColor +
           ";\n"
           "@define-color page_bg_color " +
           theme.pageBackground +
           ";\n"
           "@define-color launch_bg_color " +
           theme.launchBackground +
           ";\n"
           "@define-color vpn_connected_color " +
           theme.connectedColor +
           ";\n"
           "@define-color vpn_stopping_color " +
           theme.stoppingColor +
           ";\n"
           "@define-color field_error_color " +
           theme.errorText +
           ";\n"
           "@define-color card_bg_color " +
           theme.cardBackground +
           ";\n"
           "@define-color card_border_color alpha(@theme_fg_color, 0.12);\n"
           "@define-color theme_selected_bg_color @accent_bg_color;\n"
           "@define-color theme_selected_fg_color @accent_fg_color;\n"
           "window.background, .app-page { background-color: @page_bg_color; }\n"
           // GTK's own image buttons space icon and label as the app's own faces do.
           "button { -GtkButton-image-spacing: 6px; }\n"
           "button.suggested-action { background-image: none; background-color: "
           "@accent_bg_color; border-color: shade(@accent_bg_color, 0.8); color: "
           "@accent_fg_color; }\n"
           "selection, *:selected { background-color: @accent_bg_color; color: "
           "@accent_fg_color; }\n"
           "progressbar progress, scale highlight, switch:checked { background-image: none; "
           "background-color: @accent_bg_color; border-color: @accent_bg_color; }\n"
           // The screens' own classes: sizes in logical pixels, colours from above.
           ".launch-screen { background-color: @launch_bg_color; }\n"
           ".launch-title { font-weight: bold; font-size: 26px; }\n"
           ".launch-message { font-size: 15px; }\n"
           ".home-title { font-weight: bold; color: @accent_bg_color; }\n"
           ".connection-time { font-weight: bold; font-size: 18px; color: @accent_bg_color; }\n"
           ".drawer-header { padding: 24px 16px 16px 16px; }\n"
           ".drawer-app-name { font-weight: bold; font-size: 18px; color: @accent_bg_color; }\n"
           ".app-mark { background-color: @accent_bg_color; color: @accent_fg_color; "
           "border-radius: 12px; padding: 8px; }\n"
           ".drawer-entry { padding: 12px 16px; border-radius: 0; }\n"
           // The busy layer is the same in both themes: black at 25 %, a white box on it.
           ".busy-overlay { background-color: rgba(0, 0, 0, 0.25); }\n"
           ".busy-box { background-color: #ffffff; color: #1e1e1e; border-radius: 12px; "
           "padding: 16px 20px; }\n"
           ".busy-box spinner { color: #1e1e1e; }\n"
           // The power button draws itself; the button around it keeps only its focus ring.
           "button.power-button, button.power-button:hover, button.power-button:active { "
           "background: none; border: none; box-shadow: none; padding: 0; }\n"
           // Every card the same surface, edged so that it shows on the black page too.
           ".server-selector, .traffic-card, .settings-card, .settings-list, .status-card, "
           "row.server-card, .section-card, .plan-card { "
           "background-color: @card_bg_color; border: 1px solid @card_border_color; }\n"
           ".server-selector, .traffic-card, .settings-card, .settings-list { "
           "border-radius: 16px; padding: 12px 16px; }\n"
           ".server-flag-box { background-color: alpha(currentColor, 0.08); border-radius: 12px; "
           "}\n"
           ".server-flag { font-size: 28px; }\n"
           ".server-name { font-weight: bold; font-size: 18px; }\n"
           ".traffic-title { font-weight: bold; font-size: 16px; }\n"
           ".traffic-amount { font-weight: bold; }\n"
           ".traffic-card.compact { padding: 8px 10px; font-size: smaller; }\n"
           ".premium-button { padding: 12px; font-weight: bold; }\n"
           // The servers page. Orange and grey are the same in both themes.
           ".servers-column { padding: 16px 16px 88px 16px; }\n"
           "list.server-list { background: none; }\n"
           ".status-card, row.server-card { border-radius: 16px; padding: 12px 16px; }\n"
           "row.server-card { margin: 6px 2px; box-shadow: 0 1px 2px alpha(black, 0.25); "
           "transition: box-shadow 180ms ease-out; }\n"
           // Raised, and edged in the accent colour: a shadow alone does not show on a dark page.
           "row.server-card.chosen { box-shadow: 0 4px 12px alpha(black, 0.35); "
           "border: 2px solid @accent_bg_color; }\n"
           ".status-title { font-weight: bold; font-size: 16px; }\n"
           "button.status-power { border-radius: 50%; background-image: none; background-color: "
           "#deddda; color: #000000; border: none; box-shadow: none; padding: 0; }\n"
           "button.status-power.running { background-color: @vpn_connected_color; color: #ffffff; "
           "}\n"
           // The setup notice in the page's own colours, tinted as a warning; GTK's warning bar
           // stays light in the dark theme.
           "infobar.setup-banner > revealer > box { background-image: none; background-color: "
           "alpha(#e66100, 0.16); color: @theme_fg_color; border-color: alpha(#e66100, 0.4); }\n"
           // Said where the user looks, under the power button, in the same warning tint.
           ".traffic-blocked-notice { background-color: alpha(#e66100, 0.16); border: 1px solid "
           "alpha(#e66100, 0.4); border-radius: 12px; padding: 10px 14px; }\n"
           // The session in words under the power button, and its details as one boxed list.
           ".power-area .busy-overlay { border-radius: 50%; }\n"
           ".session-status-line { font-weight: bold; font-size: 16px; }\n"
           // A mark, not text: the green needs 3:1 only, which it has on both pages.
           ".session-connected image { color: @vpn_connected_color; }\n"
           "list.session-details { background-color: @card_bg_color; border: 1px solid "
           "@card_border_color; border-radius: 12px; }\n"
           "list.session-details > row { padding: 10px 16px; background: none; }\n"
           "list.session-details > row:not(:first-child) { border-top: 1px solid "
           "@card_border_color; }\n"
           ".setup-command { font-family: monospace; }\n"
           // The drawer as a sidebar: edged on the side that faces the page.
           ".drawer.sidebar { border-right: 1px solid @card_border_color; }\n"
           ".drawer.sidebar:dir(rtl) { border-right: none; border-left: 1px solid "
           "@card_border_color; }\n"
           "progressbar.usage-low progress, progressbar.accent-green progress { background-color: "
           "@vpn_connected_color; border-color: @vpn_connected_color; }\n"
           "progressbar.usage-high progress, progressbar.accent-orange progress { "
           "background-color: #e66100; border-color: #e66100; }\n"
           "progressbar.usage-full progress { background-color: @vpn_stopping_color; border-color: "
           "@vpn_stopping_color; }\n"
           "progressbar.server-usage trough, progressbar.server-usage progress { min-height: 6px; "
           "}\n"
           ".server-avatar { border-radius: 50%; color: #ffffff; font-weight: bold; font-size: "
           "18px; }\n"
           ".server-avatar.accent-green { background-color: @vpn_connected_color; }\n"
           ".server-avatar.accent-blue { background-color: @accent_bg_color; }\n"
           ".server-avatar.accent-grey { background-color: #9a9996; }\n"
           ".server-card-name { font-size: 16px; font-weight: 600; }\n"
           ".server-badge { font-weight: bold; font-size: smaller; }\n"
           ".server-badge.accent-green { color: @vpn_connected_color; }\n"
           ".server-badge.accent-foreground { color: @theme_fg_color; }\n"
           ".server-badge.accent-red { color: @vpn_stopping_color; }\n"
           "button.upgrade-button { border-radius: 24px; padding: 10px 18px; box-shadow: 0 3px "
           "8px alpha(black, 0.3); }\n"
           "button.change-server-link { color: @accent_bg_color; }\n"
           // The account screens' cards.
           ".section-card, .plan-card { border-radius: 16px; padding: 16px; }\n"
           ".section-icon { background-color: alpha(@accent_bg_color, 0.15); color: "
           "@accent_bg_color; border-radius: 8px; padding: 6px; }\n"
           ".section-title, .plan-name, .history-plan, .figure-value { font-weight: bold; }\n"
           ".section-title, .plan-name { font-size: 16px; }\n"
           ".section-error { color: @field_error_color; }\n"
           ".account-name { font-weight: bold; font-size: 20px; }\n"
           ".chip { background-color: alpha(@accent_bg_color, 0.15); border-radius: 999px; "
           "padding: 4px 12px; }\n"
           // Tiles sit on a card: a tint of it.
           ".figure-tile { background-color: alpha(currentColor, 0.05); border-radius: 12px; "
           "padding: 10px 12px; }\n"
           ".history-entry { border-top: 1px solid alpha(currentColor, 0.15); padding-top: 8px; "
           "}\n"
           ".plan-price { font-weight: bold; color: @accent_bg_color; }\n"
           ".plan-upgrade-button { padding: 10px; font-weight: bold; }\n"
           ".field-error { color: @field_error_color; font-size: smaller; }\n"
           ".form-heading { font-weight: bold; font-size: 22px; }\n"
           ".form-icon { color: @accent_bg_color; }\n"
           ".form-error-box { background-color: alpha(@field_error_color, 0.12); color: "
           "@field_error_color; border-radius: 12px; padding: 10px 12px; }\n"
           "button.form-link { color: @accent_bg_color; }\n"
           "button.form-link:disabled { color: alpha(@accent_bg_color, 0.45); }\n"
           ".destructive-icon { color: @field_error_color; }\n"
           ".admin-lines { padding: 12px 16px; }\n"
           ".admin-card-title { font-weight: bold; }\n"
           "progressbar.admin-loading trough, progressbar.admin-loading progress { "
           "min-height: 3px; }\n";
}

AppTheme build(Brightness brightness, std::string accentColor, std::string pageBackground,
               std::string launchBackground, std::string connectedColor, std::string stoppingColor,
               std::string errorText, std::string cardBackground) {
    AppTheme theme{brightness,
                   std::move(accentColor),
                   "#ffffff",
                   std::move(pageBackground),
                   std::move(launchBackground),
                   std::move(connectedColor),
                   std::move(stoppingColor),
                   std::move(errorText),
                   std::move(cardBackground),
                   ""};
    theme.styleSheet = styleSheetFor(theme);
    return theme;
}

}  // namespace

// GNOME's blue: the deeper shade against the white page, the brighter one against the black,
// as Adwaita pairs them.
const AppTheme& AppTheme::light() {
    static const AppTheme theme = build(Brightness::light, "#1c71d8", "#ffffff", "#f6f7f9",
                                        "#26a269", "#e01b24", "#c01c28", "@theme_bg_color");
    return theme;
}

const AppTheme& AppTheme::dark() {
    static const AppTheme theme = build(Brightness::dark, "#3584e4", "#000000", "#0e1013",
                                        "#2ec27e", "#e01b24", "#ff7b63", "@theme_base_color");
    return theme;
}

}  // namespace vorn::theme
