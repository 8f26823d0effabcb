// The notification service is prepared once through the real libnotify, under the app's name;
// libnotify itself is the witness of whether a call touched it. The permission class answers
// as the Linux desktop does, without asking anybody.
#include "app/services/local_notification_service.h"

#include <gtest/gtest.h>
#include <libnotify/notify.h>

#include <string>

#include "app/core/testing/run_task.h"

namespace vorn {
namespace {

using core::testing::runTask;

TEST(LocalNotificationService, PreparesTheServiceOnceUnderTheAppsName) {
    ASSERT_FALSE(LocalNotificationService::initialized());
    runTask(LocalNotificationService::init());
    EXPECT_TRUE(LocalNotificationService::initialized());
    ASSERT_TRUE(notify_is_initted());
    EXPECT_EQ(std::string(notify_get_app_name()), "Vorn-VPN");

    // Once prepared, a later call leaves the service alone: what happened to it since stays.
    notify_uninit();
    runTask(LocalNotificationService::init());
    EXPECT_FALSE(notify_is_initted());
    EXPECT_TRUE(LocalNotificationService::initialized());
}

TEST(NotificationPermission, TheLinuxDesktopAllowsWithoutAskingAndHasNoSettingsToOpen) {
    EXPECT_TRUE(runTask(NotificationPermission::requestPermission()));
    EXPECT_FALSE(runTask(NotificationPermission::openSettings()));
}

}  // namespace
}  // namespace vorn
