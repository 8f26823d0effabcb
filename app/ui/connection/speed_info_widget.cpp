/*
 * Shows download and upload amounts in two cards and reshapes them to the width they are given.
 * refresh() reads the usage provider, turns its counters into session and total amounts and hands
 * the formatted text to both cards; it runs once at construction and again whenever the usage or
 * the language changes. Independently of that, on_size_allocate() picks the orientation and the
 * compact look from the allocated width. Both cards get the same treatment, so they stay alike in
 * shape.
 */
#include "app/ui/connection/speed_info_widget.h"

#include <algorithm>

#include "app/providers/device_usage_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/label_text.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kGap = 12;
constexpr int kCompactGap = 6;
constexpr int kIconSize = 24;
constexpr int kCompactIconSize = 16;

// The label takes the spare width and the value keeps its natural one, so the amounts line up at
// the right edge of the card.
void addRow(Gtk::Box& row, Gtk::Label& label, Gtk::Label& value) {
    label.get_style_context()->add_class("dim-label");
    label.set_xalign(0);
    value.get_style_context()->add_class("traffic-amount");
    value.set_xalign(1);
    row.pack_start(label, true, true);
    row.pack_end(value, false, false);
}

}  // namespace

SpeedInfoWidget::TrafficCard::TrafficCard(const char* iconName)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, kGap) {
    get_style_context()->add_class("traffic-card");
    set_hexpand(true);
    icon_.set_from_icon_name(iconName, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    icon_.set_pixel_size(kIconSize);
    title_.get_style_context()->add_class("traffic-title");
    title_.set_xalign(0);
    heading_.pack_start(icon_, false, false);
    heading_.pack_start(title_, true, true);
    // Not catalogue texts: the same English words in every language.
    sessionLabel_.set_text("Current session");
    totalLabel_.set_text("Total traffic");
    addRow(sessionRow_, sessionLabel_, session_);
    addRow(totalRow_, totalLabel_, total_);
    pack_start(heading_, false, false);
    pack_start(sessionRow_, false, false);
    pack_start(totalRow_, false, false);
}

void SpeedInfoWidget::TrafficCard::show(const std::string& title, const std::string& session,
                                        const std::string& total) {
    kit::setLabelText(title_, title);
    kit::setLabelText(session_, session);
    kit::setLabelText(total_, total);
}

// Spacing and icon size are set here in code, while the "compact" style class leaves the rest to
// the style sheet. Calling it twice with the same value changes nothing.
void SpeedInfoWidget::TrafficCard::setCompact(bool compact) {
    set_spacing(compact ? kCompactGap : kGap);
    icon_.set_pixel_size(compact ? kCompactIconSize : kIconSize);
    if (compact) {
        get_style_context()->add_class("compact");
    } else {
        get_style_context()->remove_class("compact");
    }
}

SpeedInfoWidget::Figures SpeedInfoWidget::TrafficCard::figures() const {
    return {title_.get_text(), session_.get_text(), total_.get_text()};
}

// Counters run for the device, so the session's share is the difference since its start: total 500
// with 200 at the start gives 300. If the total is below the start value, say 100 against 200, the
// result is 0 rather than -100.
std::int64_t SpeedInfoWidget::sessionAmount(bool sessionActive, std::int64_t total,
                                            std::int64_t atSessionStart) {
    return sessionActive ? std::max<std::int64_t>(0, total - atSessionStart) : 0;
}

SpeedInfoWidget::SpeedInfoWidget(DeviceUsageProvider& usage)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, kGap), usage_(usage) {
    // Homogeneous children get equal space, so a long amount in one card doesn't squeeze the
    // other.
    set_homogeneous(true);
    pack_start(download_, true, true);
    pack_start(upload_, true, true);
    refresh();
    usageChanges_ = usage_.addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { refresh(); });
    show_all();
}

void SpeedInfoWidget::refresh() {
    const auto& texts = kit::texts();
    const bool active = usage_.isSessionActive();
    download_.show(texts.download(),
                   DeviceUsageProvider::formatBytes(sessionAmount(
                       active, usage_.downloadBytes(), usage_.sessionStartDownloadBytes())),
                   DeviceUsageProvider::formatBytes(usage_.downloadBytes()));
    upload_.show(texts.upload(),
                 DeviceUsageProvider::formatBytes(
                     sessionAmount(active, usage_.uploadBytes(), usage_.sessionStartUploadBytes())),
                 DeviceUsageProvider::formatBytes(usage_.uploadBytes()));
}

void SpeedInfoWidget::on_size_allocate(Gtk::Allocation& allocation) {
    const int width = allocation.get_width();
    // Both limits belong to the larger shape: 620 is side by side and 619 stacked; 340 is still
    // roomy and 339 compact.
    const auto orientation =
        width >= kSideBySideFromWidth ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL;
    const bool compact = width < kCompactBelowWidth;
    // A change takes effect at the next layout; the current one goes on with the old shape.
    if (get_orientation() != orientation) {
        set_orientation(orientation);
    }
    // Setting sizes and style classes asks GTK for another layout, so they are touched only when
    // the mode flips. Doing it at each allocation could keep the widget laying itself out again
    // and again.
    if (compact != compact_) {
        compact_ = compact;
        set_spacing(compact ? kCompactGap : kGap);
        download_.setCompact(compact);
        upload_.setCompact(compact);
    }
    Gtk::Box::on_size_allocate(allocation);
}

}  // namespace vorn::ui
