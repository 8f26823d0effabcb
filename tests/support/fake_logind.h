#pragma once

// Test support: a fake logind (python3-dbusmock's template "logind", run by the Debian python3)
// on the bus that DBUS_SYSTEM_BUS_ADDRESS names (tests/tools/with-private-system-bus gives a
// private one). Its ListInhibitors shows the delay locks held; its EmitSignal plays a suspend and
// a resume; stop and start again is logind getting a new owner.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/core/gobject_ptr.h"

namespace test_support {

// Runs the main loop until `done` holds or `limit` has passed; whether `done` held.
inline bool runLoop(std::chrono::milliseconds limit, const std::function<bool()>& done) {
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
        ASSERT_TRUE(runLoop(std::chrono::seconds(20), [this] { return owned(); }))
            << "the fake logind never came up";
    }

    void stop() {
        if (process_) {
            g_subprocess_force_exit(process_.get());
            g_subprocess_wait(process_.get(), nullptr, nullptr);
            process_.reset();
            runLoop(std::chrono::seconds(5), [this] { return !owned(); });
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

    vorn::core::GObjectPtr<GDBusConnection> bus_;
    vorn::core::GObjectPtr<GSubprocess> process_;
};

}  // namespace test_support
