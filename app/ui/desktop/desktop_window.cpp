#include "app/ui/desktop/desktop_window.h"

namespace vorn::ui {

DesktopWindow::DesktopWindow(Gtk::Window& window, const core::ObservableValue<bool>& iconRegistered,
                             const core::ObservableValue<bool>& hostPresent, bool startHidden)
    : window_(window), iconRegistered_(iconRegistered), hostPresent_(hostPresent) {
    // Before the default handler, which would destroy the window.
    closing_ =
        window_.signal_delete_event().connect([this](GdkEventAny*) { return onDelete(); }, false);
    g_signal_connect_swapped(window_.gobj(), "destroy", G_CALLBACK(&DesktopWindow::onDestroyed),
                             this);
    registrations_ = iconRegistered_.addListener([this] { follow(); });
    hosts_ = hostPresent_.addListener([this] { follow(); });
    if (startHidden && !window_.get_visible()) {
        iconWait_ = std::make_unique<core::Timer>(kIconWait, [this] {
            iconWait_.reset();
            follow();
        });
    }
}

DesktopWindow::~DesktopWindow() {
    closing_.disconnect();
    if (!gone_) {
        g_signal_handlers_disconnect_by_data(window_.gobj(), this);
    }
}

void DesktopWindow::onDestroyed(DesktopWindow* self) {
    self->gone_ = true;
    self->iconWait_.reset();
}

bool DesktopWindow::inIcon() const {
    return iconRegistered_.value() && hostPresent_.value();
}

void DesktopWindow::present() {
    iconWait_.reset();
    if (gone_) {
        return;
    }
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
    if (gone_) {
        return;
    }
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
