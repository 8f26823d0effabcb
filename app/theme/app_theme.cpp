#include "app/theme/app_theme.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace vorn::theme {
namespace {

// The surfaces and fills of one theme, named as the ink table below places its colours on them.
struct Surfaces {
    std::string page;
    std::string card;
    std::string titleBar;
    std::string accent;
    std::string connected;
    std::string stopping;
    // The servers page's round button while no session runs: light grey in both themes.
    std::string idlePower;
    // The busy box is white in both themes.
    std::string busyBox;
    // A server's letter avatar without access.
    std::string greyAvatar;
};

// GTK 3 looks named colours up through every style provider by priority, so defining the
// theme's selection colours here recolours Adwaita's rules that use them; the rules below
// cover the places where Adwaita has its blue baked in. Every text and mark colour is an ink
// of the theme (inks()), so its contrast is known.
std::string styleSheetFor(const AppTheme& theme, const Surfaces& surfaces) {
    std::string sheet;
    const auto define = [&sheet](const std::string& name, const std::string& colour) {
        sheet += "@define-color " + name + " " + colour + ";\n";
    };
    define("page_bg_color", surfaces.page);
    define("card_bg_color", surfaces.card);
    define("accent_bg_color", surfaces.accent);
    define("vpn_connected_color", surfaces.connected);
    define("vpn_stopping_color", surfaces.stopping);
    define("idle_power_color", surfaces.idlePower);
    define("busy_box_color", surfaces.busyBox);
    define("grey_avatar_color", surfaces.greyAvatar);
    define("launch_bg_color", theme.launchBackground);
    for (const Ink& ink : theme.inks) {
        define(ink.name, ink.colour);
    }
    sheet +=
        "@define-color accent_fg_color @on_fill_color;\n"
        "@define-color card_border_color alpha(@text_color, 0.12);\n"
        "@define-color theme_selected_bg_color @accent_bg_color;\n"
        "@define-color theme_selected_fg_color @on_fill_color;\n"
        "window.background, .app-page { background-color: @page_bg_color; color: @text_color; }\n"
        // GTK draws dimmed texts at 55 % of the foreground, which is too faint on the cards;
        // they take the theme's secondary colour instead.
        ".dim-label, row label.subtitle, headerbar .subtitle { opacity: 1; color: "
        "@secondary_text_color; }\n"
        // GTK's own image buttons (icon and label in a box in the button's alignment) keep 2 px
        // between them; 4 more on the label's side make the app's one spacing
        // (ui/kit/button_face.h).
        "button > widget > box > image:dir(ltr) { margin-right: 4px; }\n"
        "button > widget > box > image:dir(rtl) { margin-left: 4px; }\n"
        "button.suggested-action { background-image: none; background-color: "
        "@accent_bg_color; border-color: shade(@accent_bg_color, 0.8); color: "
        "@on_fill_color; }\n"
        "selection, *:selected { background-color: @accent_bg_color; color: "
        "@on_fill_color; }\n"
        "progressbar progress, scale highlight, switch:checked { background-image: none; "
        "background-color: @accent_bg_color; border-color: @accent_bg_color; }\n"
        // An empty bar still shows where it is: an edged track, never a bar that looks full.
        "progressbar trough { background-image: none; background-color: alpha(@mark_color, "
        "0.2); border: 1px solid @mark_color; }\n"
        // The screens' own classes: sizes in logical pixels, colours from above.
        ".launch-screen { background-color: @launch_bg_color; }\n"
        ".launch-title { font-weight: bold; font-size: 26px; }\n"
        ".launch-message { font-size: 15px; }\n"
        ".home-title { font-weight: bold; color: @accent_text_color; }\n"
        ".connection-time { font-weight: bold; font-size: 18px; color: @accent_text_color; }\n"
        ".drawer-header { padding: 24px 16px 16px 16px; }\n"
        ".drawer-app-name { font-weight: bold; font-size: 18px; color: @accent_text_color; }\n"
        ".app-mark { background-color: @accent_bg_color; color: @on_fill_color; "
        "border-radius: 12px; padding: 8px; }\n"
        ".drawer-entry { padding: 12px 16px; border-radius: 0; }\n"
        // The busy layer is the same in both themes: black at 25 %, a white box on it.
        ".busy-overlay { background-color: rgba(0, 0, 0, 0.25); }\n"
        ".busy-box { background-color: @busy_box_color; color: @busy_text_color; "
        "border-radius: 12px; padding: 16px 20px; }\n"
        ".busy-box spinner { color: @busy_text_color; }\n"
        // The power button draws itself; the button around it keeps only its focus ring.
        "button.power-button, button.power-button:hover, button.power-button:active { "
        "background: none; border: none; box-shadow: none; padding: 0; }\n"
        // Every card the same surface, edged so that it shows on the black page too, and flat.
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
        "row.server-card { margin: 6px 2px; color: @text_color; "
        "transition: box-shadow 180ms ease-out; }\n"
        // The chosen card is raised, and edged in the accent colour: a shadow alone does not
        // show on a dark page.
        "row.server-card.chosen { box-shadow: 0 3px 8px alpha(black, 0.25); "
        "border: 2px solid @accent_bg_color; }\n"
        ".status-title { font-weight: bold; font-size: 16px; }\n"
        "button.status-power { border-radius: 50%; background-image: none; background-color: "
        "@idle_power_color; color: @plug_icon_color; border: none; box-shadow: none; padding: 0; "
        "}\n"
        "button.status-power.running { background-color: @vpn_connected_color; color: "
        "@on_fill_color; }\n"
        // The setup notice in the page's own colours, tinted as a warning; GTK's warning bar
        // stays light in the dark theme.
        "infobar.setup-banner > revealer > box { background-image: none; background-color: "
        "alpha(@warning_mark_color, 0.16); color: @text_color; border-color: "
        "alpha(@warning_mark_color, 0.4); }\n"
        // Said where the user looks, under the power button, in the same warning tint.
        ".traffic-blocked-notice { background-color: alpha(@warning_mark_color, 0.16); border: "
        "1px solid alpha(@warning_mark_color, 0.4); border-radius: 12px; padding: 10px 14px; }\n"
        // The session in words under the power button, and its details as one boxed list.
        ".power-area .busy-overlay { border-radius: 50%; }\n"
        ".session-status-line { font-weight: bold; font-size: 16px; }\n"
        ".session-connected image { color: @success_text_color; }\n"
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
        "@success_text_color; border-color: @success_text_color; }\n"
        "progressbar.usage-high progress, progressbar.accent-orange progress { "
        "background-color: @warning_mark_color; border-color: @warning_mark_color; }\n"
        "progressbar.usage-full progress { background-color: @error_text_color; border-color: "
        "@error_text_color; }\n"
        "progressbar.server-usage trough, progressbar.server-usage progress { min-height: 6px; "
        "}\n"
        // Large enough (20 px bold) to be read at 3:1 on the avatar's colours.
        ".server-avatar { border-radius: 50%; color: @on_fill_color; font-weight: bold; "
        "font-size: 20px; }\n"
        ".server-avatar.accent-green { background-color: @vpn_connected_color; }\n"
        ".server-avatar.accent-blue { background-color: @accent_bg_color; }\n"
        ".server-avatar.accent-grey { background-color: @grey_avatar_color; }\n"
        ".server-card-name { font-size: 16px; font-weight: 600; color: @text_color; }\n"
        // One tag for every kind of server: only its colour tells them apart.
        ".server-badge { font-weight: bold; font-size: smaller; border: 1px solid "
        "currentColor; border-radius: 999px; padding: 1px 8px; }\n"
        ".server-badge.accent-green { color: @success_text_color; }\n"
        ".server-badge.accent-foreground { color: @text_color; }\n"
        ".server-badge.accent-red { color: @error_text_color; }\n"
        "button.upgrade-button { border-radius: 24px; padding: 10px 18px; box-shadow: 0 2px "
        "6px alpha(black, 0.25); }\n"
        "button.change-server-link { color: @accent_text_color; }\n"
        // The account screens' cards.
        ".section-card, .plan-card { border-radius: 16px; padding: 16px; }\n"
        ".section-icon { background-color: alpha(@accent_bg_color, 0.15); color: "
        "@accent_text_color; border-radius: 8px; padding: 6px; }\n"
        ".section-title, .plan-name, .history-plan, .figure-value { font-weight: bold; }\n"
        ".section-title, .plan-name { font-size: 16px; }\n"
        ".section-error { color: @error_text_color; }\n"
        ".account-name { font-weight: bold; font-size: 20px; }\n"
        ".chip { background-color: alpha(@accent_bg_color, 0.15); border-radius: 999px; "
        "padding: 4px 12px; }\n"
        // Tiles sit on a card: a tint of it.
        ".figure-tile { background-color: alpha(currentColor, 0.05); border-radius: 12px; "
        "padding: 10px 12px; }\n"
        ".history-entry { border-top: 1px solid alpha(currentColor, 0.15); padding-top: 8px; "
        "}\n"
        ".plan-price { font-weight: bold; color: @accent_text_color; }\n"
        ".plan-upgrade-button { padding: 10px; font-weight: bold; }\n"
        ".field-error { color: @error_text_color; font-size: smaller; }\n"
        ".form-heading { font-weight: bold; font-size: 22px; }\n"
        ".form-icon { color: @accent_text_color; }\n"
        ".form-error-box { background-color: alpha(@error_text_color, 0.12); color: "
        "@error_text_color; border-radius: 12px; padding: 10px 12px; }\n"
        "button.form-link { color: @accent_text_color; }\n"
        "button.form-link:disabled { color: alpha(@accent_text_color, 0.45); }\n"
        ".destructive-icon { color: @error_text_color; }\n"
        // The admin lists: one row look for every tab.
        ".admin-item { padding: 10px 12px; }\n"

        ".admin-item-lines { font-size: smaller; }\n"
        "progressbar.admin-loading trough, progressbar.admin-loading progress { "
        "min-height: 3px; }\n"
        "progressbar.admin-loading trough { background-color: transparent; border-color: "
        "transparent; }\n";
    return sheet;
}

// `colour` laid over `base` at `alpha`, as GTK draws alpha(colour, alpha) on that surface.
std::string tint(const std::string& base, const std::string& colour, double alpha) {
    const auto part = [](const std::string& hex, std::size_t at) {
        return static_cast<double>(std::stoul(hex.substr(at, 2), nullptr, 16));
    };
    static const char digits[] = "0123456789abcdef";
    std::string blended = "#";
    for (std::size_t at : {1U, 3U, 5U}) {
        const auto value = static_cast<unsigned>(
            std::lround(part(base, at) * (1 - alpha) + part(colour, at) * alpha));
        blended += digits[value / 16];
        blended += digits[value % 16];
    }
    return blended;
}

// The inks of one theme: what each colour is drawn as and on what, the tinted boxes included
// (the alphas of the style sheet above).
std::vector<Ink> inksOf(const Surfaces& on, const std::string& text, const std::string& secondary,
                        const std::string& accentText, const std::string& successText,
                        const std::string& errorText, const std::string& mark) {
    using Reading = Ink::Reading;
    const std::string warning = "#e66100";
    const std::string warningNotice = tint(on.page, warning, 0.16);
    const std::string accentChip = tint(on.card, on.accent, 0.15);
    const std::string figureTile = tint(on.card, text, 0.05);
    const std::vector<std::string> pageAndCard{on.page, on.card};
    return {
        {"text_color",
         text,
         Reading::text,
         {on.page, on.card, on.titleBar, warningNotice, accentChip, figureTile}},
        {"secondary_text_color",
         secondary,
         Reading::text,
         {on.page, on.card, on.titleBar, figureTile}},
        {"accent_text_color",
         accentText,
         Reading::text,
         {on.page, on.card, on.titleBar, accentChip}},
        {"success_text_color", successText, Reading::text, pageAndCard},
        {"error_text_color",
         errorText,
         Reading::text,
         {on.page, on.card, tint(on.page, errorText, 0.12), tint(on.card, errorText, 0.12)}},
        // The empty part of a bar, the warning tint's edge and the orange usage bar.
        {"mark_color", mark, Reading::mark, pageAndCard},
        {"warning_mark_color", warning, Reading::mark, pageAndCard},
        // Labels on the blue fill; avatar letters and power icons on the other fills.
        {"on_fill_color", "#ffffff", Reading::text, {on.accent}},
        {"on_fill_large_color",
         "#ffffff",
         Reading::largeText,
         {on.accent, on.connected, on.stopping, on.greyAvatar}},
        {"plug_icon_color", "#000000", Reading::mark, {on.idlePower}},
        {"busy_text_color", "#1e1e1e", Reading::text, {on.busyBox}},
        // The power circle against the page.
        {"power_circle_marks", on.accent, Reading::mark, {on.page}},
        {"power_connected_marks", on.connected, Reading::mark, {on.page, on.card}},
        {"power_stopping_marks", on.stopping, Reading::mark, {on.page}},
    };
}

AppTheme build(Brightness brightness, const Surfaces& surfaces, std::string launchBackground,
               std::vector<Ink> inks) {
    AppTheme theme{brightness,
                   surfaces.page,
                   surfaces.card,
                   surfaces.titleBar,
                   std::move(launchBackground),
                   surfaces.accent,
                   surfaces.connected,
                   surfaces.stopping,
                   std::move(inks),
                   ""};
    theme.styleSheet = styleSheetFor(theme, surfaces);
    return theme;
}

double channel(unsigned value) {
    const double share = value / 255.0;
    return share <= 0.03928 ? share / 12.92 : std::pow((share + 0.055) / 1.055, 2.4);
}

double luminance(const std::string& colour) {
    if (colour.size() != 7 || colour[0] != '#') {
        throw std::invalid_argument("not a #rrggbb colour: " + colour);
    }
    const auto part = [&colour](std::size_t at) {
        return static_cast<unsigned>(std::stoul(colour.substr(at, 2), nullptr, 16));
    };
    return 0.2126 * channel(part(1)) + 0.7152 * channel(part(3)) + 0.0722 * channel(part(5));
}

}  // namespace

std::string AppTheme::ink(const std::string& name) const {
    const auto found = std::find_if(inks.begin(), inks.end(),
                                    [&name](const Ink& ink) { return ink.name == name; });
    return found == inks.end() ? std::string() : found->colour;
}

double contrastRatio(const std::string& first, const std::string& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double requiredContrast(Ink::Reading reading) {
    return reading == Ink::Reading::text ? 4.5 : 3.0;
}

// GNOME's palette: Adwaita's own page, card and title bar colours, the blue accent deep enough
// for white labels on it, and texts a shade deeper (light) or brighter (dark) than their fills,
// so that each reads on every surface it is drawn on.
const AppTheme& AppTheme::light() {
    static const AppTheme theme = [] {
        const Surfaces surfaces{.page = "#ffffff",
                                .card = "#f6f5f4",
                                .titleBar = "#dad6d2",
                                .accent = "#1c71d8",
                                .connected = "#229c63",
                                .stopping = "#e01b24",
                                .idlePower = "#deddda",
                                .busyBox = "#ffffff",
                                .greyAvatar = "#77767b"};
        return build(
            Brightness::light, surfaces, "#f6f7f9",
            inksOf(surfaces, "#2e3436", "#5e5c64", "#18539e", "#1f7a4d", "#c01c28", "#8d8b87"));
    }();
    return theme;
}

const AppTheme& AppTheme::dark() {
    static const AppTheme theme = [] {
        const Surfaces surfaces{.page = "#000000",
                                .card = "#2d2d2d",
                                .titleBar = "#2b2b2b",
                                .accent = "#1c71d8",
                                .connected = "#229c63",
                                .stopping = "#e01b24",
                                .idlePower = "#deddda",
                                .busyBox = "#ffffff",
                                .greyAvatar = "#77767b"};
        return build(
            Brightness::dark, surfaces, "#0e1013",
            inksOf(surfaces, "#eeeeec", "#b5b4b1", "#78aeed", "#2ec27e", "#ff7b63", "#8e8d8a"));
    }();
    return theme;
}

}  // namespace vorn::theme
