#include "app/services/local_notification_service.h"

#include <libnotify/notify.h>

#include <stdexcept>

namespace vorn {

core::Task<void> LocalNotificationService::init() {
    if (initialized_) {
        co_return;
    }
    // The application name is what the desktop shows as the sender of the notifications.
    if (notify_init("Vorn-VPN") == FALSE) {
        throw std::runtime_error("the desktop notification service could not be initialised");
    }
    initialized_ = true;
}

core::Task<bool> NotificationPermission::requestPermission() {
    co_return true;
}

core::Task<bool> NotificationPermission::openSettings() {
    co_return false;
}

}  // namespace vorn
