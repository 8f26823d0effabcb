#include "app/ui/desktop/desktop_window.h"

namespace vorn::ui {

DesktopWindow::DesktopWindow(Gtk::Window& window, const core::ObservableValue<bool>& iconRegistered,
                             const core::ObservableValue<bool>& hostPresent, bool startHidden)
    : window_(window), iconRegistered_(iconRegistered), hostPresent_(hostPresent) {
    // Before the default handler, which would destroy the window.
    window_.signal_delete_event().connect([this](GdkEventAny*) { return onDelete(); }, false);
    registrations_ = iconRegistered_.addListener([this] { follow(); });
    hosts_ = hostPresent_.addListener([this] { follow(); });
    if (startHidden && !window_.get_visible()) {
        iconWait_ = std::make_unique<core::Timer>(kIconWait, [this] {
            iconWait_.reset();
            follow();
        });
    }
}

bool DesktopWindow::inIcon() const {
    return iconRegistered_.value() && hostPresent_.value();
}

void DesktopWindow::present() {
    iconWait_.reset();
    window_.present();
}

bool DesktopWindow::onDelete() {
    if (!inIcon()) {
        return false;
    }
    window_.hide();
    return true;
}

void DesktopWindow::follow() {
    if (inIcon()) {
        // A hidden start found its icon: it stays hidden.
        iconWait_.reset();
        return;
    }
    if (!iconWait_ && !window_.get_visible()) {
        showMinimised();
    }
}

void DesktopWindow::showMinimised() {
    window_.iconify();
    window_.show();
}

}  // namespace vorn::ui
