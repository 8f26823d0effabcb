#include "app/ui/servers/servers_status_card.h"

#include <algorithm>

#include "app/core/text.h"
#include "app/theme/app_icons.h"
#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kButtonSide = 56;

const char* classOf(UsageLevel level) {
    switch (level) {
        case UsageLevel::high:
            return "usage-high";
        case UsageLevel::full:
            return "usage-full";
        case UsageLevel::low:
            break;
    }
    return "usage-low";
}

}  // namespace

ServersStatusCard::ServersStatusCard(std::function<void()> toggle)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16) {
    get_style_context()->add_class("status-card");
    button_.get_style_context()->add_class("status-power");
    button_.set_size_request(kButtonSide, kButtonSide);
    button_.set_halign(Gtk::ALIGN_CENTER);
    button_.set_valign(Gtk::ALIGN_CENTER);
    button_.add(icon_);
    button_.signal_clicked().connect(std::move(toggle));
    powerArea_.add(ring_);
    powerArea_.add_overlay(button_);
    powerArea_.set_valign(Gtk::ALIGN_CENTER);
    status_.get_style_context()->add_class("status-title");
    status_.set_xalign(0);
    traffic_.set_xalign(0);
    traffic_.set_line_wrap(true);
    bar_.get_style_context()->add_class("usage-bar");
    texts_.set_valign(Gtk::ALIGN_CENTER);
    texts_.pack_start(status_, false, false);
    texts_.pack_start(traffic_, false, false);
    texts_.pack_start(bar_, false, false);
    pack_start(powerArea_, false, false);
    pack_start(texts_, true, true);
    show_all();
}

void ServersStatusCard::update(const Values& values) {
    const auto& texts = kit::texts();
    ring_.setRunning(values.vpnRunning);
    auto style = button_.get_style_context();
    if (values.vpnRunning) {
        style->add_class("running");
    } else {
        style->remove_class("running");
    }
    icon_.set_from_icon_name(values.vpnRunning ? "system-shutdown-symbolic" : theme::kPlugIcon,
                             Gtk::ICON_SIZE_LARGE_TOOLBAR);
    kit::nameIconButton(button_, values.vpnRunning ? texts.disconnect() : texts.connect());
    button_.set_sensitive(!values.busy);

    status_.set_text(values.vpnRunning ? texts.connected() : texts.disconnected());
    traffic_.set_text(
        values.guest ? texts.guestMode()
                     : core::labelledValue(texts.trafficUsedLabel(),
                                           _formatMb(values.usedTraffic) + " " + texts.unitMb()));

    const double fraction = usageFraction(values.usedTraffic, values.trafficLimit);
    bar_.set_fraction(fraction);
    const UsageLevel level = levelOf(fraction);
    if (level != level_) {
        bar_.get_style_context()->remove_class(classOf(level_));
        level_ = level;
    }
    bar_.get_style_context()->add_class(classOf(level_));
}

double ServersStatusCard::usageFraction(std::int64_t used, std::optional<std::int64_t> limit) {
    if (!limit || *limit == 0) {
        return 0;
    }
    return std::clamp(static_cast<double>(used) / static_cast<double>(*limit), 0.0, 1.0);
}

UsageLevel ServersStatusCard::levelOf(double fraction) {
    if (fraction >= 0.95) {
        return UsageLevel::full;
    }
    return fraction >= 0.7 ? UsageLevel::high : UsageLevel::low;
}

std::string ServersStatusCard::_formatMb(std::int64_t bytes) {
    return core::twoDecimals(static_cast<double>(bytes) / 1024.0 / 1024.0);
}

}  // namespace vorn::ui
