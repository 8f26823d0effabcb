#pragma once

// The desktop notification service (libnotify), prepared at start-up so that the app can post
// notifications; nothing posts one yet. Initialising twice at once is harmless: the service
// accepts a second initialisation.
#include "app/core/task.h"

namespace vorn {

class LocalNotificationService {
  public:
    // Does nothing once an initialisation succeeded. A failure leaves the service
    // uninitialised, reaches the caller, and the next call tries again.
    static core::Task<void> init();

    static bool initialized() { return initialized_; }

  private:
    static inline bool initialized_ = false;
};

// Consent to notifications, for platforms that ask for it. The Linux desktop does not.
class NotificationPermission {
  public:
    // True at once, without asking anybody.
    static core::Task<bool> requestPermission();
    // Opens nothing; false.
    static core::Task<bool> openSettings();
};

}  // namespace vorn
