// Tests the sleep monitor against a fake logind (python3-dbusmock's template "logind") on a
// private bus that stands in for the system bus (tests/tools/with-private-system-bus). The
// fake's ListInhibitors shows the delay lock taken and let go; its EmitSignal plays the suspend
// and the resume; a restarted fake is logind getting a new owner.
#include "app/platform/sleep_monitor.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/core/gobject_ptr.h"

namespace vorn::platform {
namespace {

using namespace std::chrono_literals;

bool runLoop(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return done();
}

class FakeLogind {
  public:
    FakeLogind() : bus_(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)) {}
    ~FakeLogind() { stop(); }

    void start() {
        GError* error = nullptr;
        process_.reset(g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "/usr/bin/python3", "-m",
                                        "dbusmock", "--system", "--template", "logind", nullptr));
        ASSERT_NE(process_.get(), nullptr) << error->message;
        ASSERT_TRUE(runLoop(20s, [this] { return owned(); })) << "the fake logind never came up";
    }

    void stop() {
        if (process_) {
            g_subprocess_force_exit(process_.get());
            g_subprocess_wait(process_.get(), nullptr, nullptr);
            process_.reset();
            runLoop(5s, [this] { return !owned(); });
        }
    }

    // The delay locks on sleep that Vorn-VPN holds now.
    int ourSleepDelayLocks() {
        GVariant* reply = call("org.freedesktop.login1.Manager", "ListInhibitors", nullptr);
        if (reply == nullptr) {
            return -1;
        }
        GVariantIter* entries = nullptr;
        g_variant_get(reply, "(a(ssssuu))", &entries);
        const gchar* what = nullptr;
        const gchar* who = nullptr;
        const gchar* why = nullptr;
        const gchar* mode = nullptr;
        guint32 uid = 0;
        guint32 pid = 0;
        int count = 0;
        while (g_variant_iter_next(entries, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
            count += g_str_equal(what, "sleep") && g_str_equal(who, "Vorn-VPN") &&
                             g_str_equal(mode, "delay")
                         ? 1
                         : 0;
        }
        g_variant_iter_free(entries);
        g_variant_unref(reply);
        return count;
    }

    void prepareForSleep(bool sleeping) {
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&arguments, "v", g_variant_new_boolean(sleeping));
        GVariant* reply = call("org.freedesktop.DBus.Mock", "EmitSignal",
                               g_variant_new("(sssav)", "org.freedesktop.login1.Manager",
                                             "PrepareForSleep", "b", &arguments));
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }

  private:
    bool owned() {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.login1"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean has = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
        }
        return has != FALSE;
    }

    GVariant* call(const char* interface, const char* method, GVariant* arguments) {
        return g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.login1",
                                           "/org/freedesktop/login1", interface, method, arguments,
                                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    }

    core::GObjectPtr<GDBusConnection> bus_;
    core::GObjectPtr<GSubprocess> process_;
};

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
