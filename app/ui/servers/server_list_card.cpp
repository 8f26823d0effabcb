#include "app/ui/servers/server_list_card.h"

#include <gtkmm/widget.h>

#include <cmath>

#include "app/core/text.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kAvatarSide = 40;
constexpr int kUsageBarHeight = 6;
constexpr int kFadeMs = 180;

const char* classOf(ServerAccent accent) {
    switch (accent) {
        case ServerAccent::green:
            return "accent-green";
        case ServerAccent::blue:
            return "accent-blue";
        case ServerAccent::grey:
            return "accent-grey";
        case ServerAccent::orange:
            return "accent-orange";
        case ServerAccent::foreground:
            return "accent-foreground";
        case ServerAccent::red:
            break;
    }
    return "accent-red";
}

// The first character of the name, a whole UTF-8 sequence, in upper case.
std::string initialOf(const std::string& name) {
    const Glib::ustring text(name);
    if (text.empty()) {
        return "?";
    }
    return Glib::ustring(1, text[0]).uppercase();
}

}  // namespace

ServerListCard::ServerListCard(std::function<void(const VpnServer&)> tap,
                               std::function<void()> toggle)
    : tap_(std::move(tap)) {
    get_style_context()->add_class("server-card");
    avatar_.get_style_context()->add_class("server-avatar");
    avatar_.set_size_request(kAvatarSide, kAvatarSide);
    avatar_.set_valign(Gtk::ALIGN_CENTER);
    name_.get_style_context()->add_class("server-card-name");
    name_.set_xalign(0);
    name_.set_ellipsize(Pango::ELLIPSIZE_END);
    usage_.get_style_context()->add_class("server-usage");
    usage_.set_size_request(-1, kUsageBarHeight);
    middle_.set_valign(Gtk::ALIGN_CENTER);
    middle_.pack_start(name_, false, false);
    middle_.pack_start(usage_, false, false);
    badge_.get_style_context()->add_class("server-badge");
    badge_.set_halign(Gtk::ALIGN_END);
    buttonContent_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
    buttonContent_.set_transition_duration(kFadeMs);
    // One width for every content, so the row does not shift when it changes.
    buttonContent_.set_homogeneous(true);
    buttonContent_.add(spinner_, "busy");
    buttonContent_.add(stopText_, "stop");
    buttonContent_.add(connectText_, "connect");
    button_.add(buttonContent_);
    button_.get_style_context()->add_class("server-toggle");
    button_.signal_clicked().connect(std::move(toggle));
    end_.set_valign(Gtk::ALIGN_CENTER);
    end_.pack_start(badge_, false, false);
    end_.pack_start(button_, false, false);
    content_.pack_start(avatar_, false, false);
    content_.pack_start(middle_, true, true);
    content_.pack_start(end_, false, false);
    add(content_);
    show_all();
}

void ServerListCard::update(const Values& values) {
    values_ = values;
    const VpnServer& server = values_.server;
    const auto& texts = kit::texts();
    avatar_.set_text(initialOf(server.name));
    recolour(avatar_, _serverAccentColor(server));
    name_.set_text(server.name);
    usage_.set_fraction(_serverUsagePercent(server));
    usage_.set_tooltip_text(usageText(server));
    recolour(usage_, usageBarColour(server));
    badge_.set_text(_serverBadgeText(server));
    recolour(badge_, _serverBadgeTextColor(server));
    stopText_.set_text(texts.stop());
    connectText_.set_text(texts.connect());

    const bool spinning = values_.busy && values_.selected;
    const bool stops = values_.selected && values_.connected;
    const char* content = spinning ? "busy" : stops ? "stop" : "connect";
    spinner_.property_active() = spinning;
    buttonContent_.set_visible_child(content);
    // The spinner has no words; the button keeps saying what it does.
    button_.get_accessible()->set_name(stops ? texts.stop() : texts.connect());
    button_.set_sensitive(_isServerSelectable(server) && values_.selected && !values_.busy);
    const std::string why = whyNoConnect();
    button_.set_tooltip_text(why);
    button_.get_accessible()->set_description(why);

    set_activatable(!values_.busy);
    get_accessible()->set_name(server.name);
    if (values_.selected) {
        get_style_context()->add_class("chosen");
    } else {
        get_style_context()->remove_class("chosen");
    }
}

void ServerListCard::tap() {
    if (!values_.busy) {
        tap_(values_.server);
    }
}

std::string ServerListCard::buttonText() const {
    const std::string content = buttonContent_.get_visible_child_name();
    if (content == "busy") {
        return "";
    }
    return content == "stop" ? stopText_.get_text() : connectText_.get_text();
}

std::string ServerListCard::whyNoConnect() const {
    const auto& texts = kit::texts();
    if (!_isServerSelectable(values_.server)) {
        return texts.connectNeedsPaidPlan();
    }
    // A busy chosen card shows its spinner, which says enough.
    return values_.selected ? std::string() : texts.connectSelectServerFirst();
}

std::string ServerListCard::usageText(const VpnServer& server) {
    // Without a limit the bar stands for nothing that could be named.
    if (server.trafficLimit <= 0) {
        return "";
    }
    const long percent = std::lround(_serverUsagePercent(server) * 100);
    return core::labelledValue(kit::texts().serverTrafficUsed(), std::to_string(percent) + "%");
}

void ServerListCard::recolour(Gtk::Widget& widget, ServerAccent accent) {
    auto style = widget.get_style_context();
    for (ServerAccent each : {ServerAccent::green, ServerAccent::blue, ServerAccent::grey,
                              ServerAccent::orange, ServerAccent::foreground, ServerAccent::red}) {
        style->remove_class(classOf(each));
    }
    style->add_class(classOf(accent));
}

double ServerListCard::_serverUsagePercent(const VpnServer& server) {
    return usageFraction(server);
}

ServerAccent ServerListCard::_serverAccentColor(const VpnServer& server) {
    if (!isPaid(server)) {
        return ServerAccent::green;
    }
    return server.available ? ServerAccent::blue : ServerAccent::grey;
}

bool ServerListCard::_isServerSelectable(const VpnServer& server) {
    return isSelectable(server);
}

std::string ServerListCard::_serverBadgeText(const VpnServer& server) {
    const auto& texts = kit::texts();
    switch (badgeOf(server)) {
        case ServerBadge::free:
            return texts.free();
        case ServerBadge::open:
            return texts.serverOpen();
        case ServerBadge::locked:
            break;
    }
    return texts.serverLocked();
}

ServerAccent ServerListCard::_serverBadgeTextColor(const VpnServer& server) {
    if (!isPaid(server)) {
        return ServerAccent::green;
    }
    // "Black" on the light page; the theme's text colour keeps it readable on the dark one.
    return server.available ? ServerAccent::foreground : ServerAccent::red;
}

ServerAccent ServerListCard::usageBarColour(const VpnServer& server) {
    if (server.serverPaymentType == "free") {
        return ServerAccent::green;
    }
    return server.available ? ServerAccent::blue : ServerAccent::orange;
}

}  // namespace vorn::ui
