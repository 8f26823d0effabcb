// Tests the sleep monitor against a fake logind (python3-dbusmock's template "logind") on a
// private bus that stands in for the system bus (tests/tools/with-private-system-bus). The
// fake's ListInhibitors shows the delay lock taken and let go; its EmitSignal plays the suspend
// and the resume; a restarted fake is logind getting a new owner.
#include "app/platform/sleep_monitor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/fake_logind.h"

namespace vorn::platform {
namespace {

using namespace std::chrono_literals;
using test_support::FakeLogind;
using test_support::runLoop;

TEST(LogindSleepMonitor, HoldsTheDelayLockWhileAwakeAndTellsOfSleepAndResume) {
    FakeLogind logind;
    logind.start();
    LogindSleepMonitor monitor;
    int slept = 0;
    int woke = 0;
    // What a listener sees at the suspend: the lock still held, so the machine waits for it.
    bool heldWhileTold = false;
    core::Subscription sleeping = monitor.goingToSleep.subscribe([&] {
        ++slept;
        heldWhileTold = monitor.holdsDelayLock();
    });
    core::Subscription resuming = monitor.resumed.subscribe([&woke] { ++woke; });
    ASSERT_TRUE(
        runLoop(10s, [&] { return monitor.holdsDelayLock() && logind.ourSleepDelayLocks() == 1; }));

    logind.prepareForSleep(true);
    EXPECT_TRUE(runLoop(10s, [&] { return slept == 1; }));
    EXPECT_TRUE(heldWhileTold);
    EXPECT_TRUE(runLoop(10s, [&] { return logind.ourSleepDelayLocks() == 0; }))
        << "the lock is let go once the app has heard of the suspend";
    EXPECT_FALSE(monitor.holdsDelayLock());

    logind.prepareForSleep(false);
    EXPECT_TRUE(runLoop(10s, [&] { return woke == 1; }));
    EXPECT_TRUE(runLoop(10s, [&] {
        return monitor.holdsDelayLock() && logind.ourSleepDelayLocks() == 1;
    })) << "the lock is taken again after the resume";
    EXPECT_EQ(slept, 1);

    // A restarted logind knows no lock of the old one: it is taken anew from the new owner.
    logind.stop();
    logind.start();
    EXPECT_TRUE(
        runLoop(10s, [&] { return monitor.holdsDelayLock() && logind.ourSleepDelayLocks() == 1; }));
}

TEST(LogindSleepMonitor, WithoutLogindThereIsNoLockAndNoFailure) {
    LogindSleepMonitor monitor;
    runLoop(500ms, [] { return false; });
    EXPECT_FALSE(monitor.holdsDelayLock());
}

}  // namespace
}  // namespace vorn::platform
