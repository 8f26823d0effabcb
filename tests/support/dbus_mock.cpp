#include "tests/support/dbus_mock.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <utility>

namespace test_support {
namespace {

constexpr char kMockInterface[] = "org.freedesktop.DBus.Mock";
// The system's own interpreter, which has the module, whatever python3 the PATH finds first.
constexpr char kPython[] = "/usr/bin/python3";

VariantPtr own(GVariant* value) {
    return VariantPtr(value, [](GVariant* v) {
        if (v != nullptr) {
            g_variant_unref(v);
        }
    });
}

GDBusConnection* sessionBus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

}  // namespace

std::string DbusMock::ourTemplate(const std::string& name) {
    return std::string(VORN_DBUSMOCK_DIR) + "/" + name + ".py";
}

DbusMock::DbusMock(const std::string& templateName, std::string busName, std::string objectPath,
                   const std::string& parameters)
    : busName_(std::move(busName)), objectPath_(std::move(objectPath)) {
    std::vector<std::string> arguments = {kPython,      "-m",           "dbusmock", "--template",
                                          templateName, "--parameters", parameters};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    GError* failure = nullptr;
    if (!g_spawn_async(
            nullptr, argv.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &pid_, &failure)) {
        g_error_free(failure);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (nameHasOwner(busName_)) {
            ok_ = true;
            return;
        }
        g_usleep(20000);
    }
}

DbusMock::~DbusMock() {
    stop();
}

void DbusMock::stop() {
    if (pid_ == 0) {
        return;
    }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (nameHasOwner(busName_) && std::chrono::steady_clock::now() < until) {
        g_usleep(20000);
    }
}

std::vector<VariantPtr> DbusMock::calls(const std::string& method) const {
    std::vector<VariantPtr> found;
    GVariant* reply = g_dbus_connection_call_sync(
        sessionBus(), busName_.c_str(), objectPath_.c_str(), kMockInterface, "GetCalls", nullptr,
        G_VARIANT_TYPE("(a(tsav))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) {
        return found;
    }
    GVariantIter* entries = nullptr;
    g_variant_get(reply, "(a(tsav))", &entries);
    guint64 time = 0;
    const gchar* name = nullptr;
    GVariantIter* values = nullptr;
    while (g_variant_iter_loop(entries, "(t&sav)", &time, &name, &values)) {
        if (method != name) {
            continue;
        }
        GVariantBuilder tuple;
        g_variant_builder_init(&tuple, G_VARIANT_TYPE_TUPLE);
        GVariant* value = nullptr;
        GVariantIter* copy = g_variant_iter_copy(values);
        while (g_variant_iter_loop(copy, "v", &value)) {
            g_variant_builder_add_value(&tuple, value);
        }
        g_variant_iter_free(copy);
        found.push_back(own(g_variant_ref_sink(g_variant_builder_end(&tuple))));
    }
    g_variant_iter_free(entries);
    g_variant_unref(reply);
    return found;
}

bool nameHasOwner(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

VariantPtr callAndWait(const std::string& busName, const std::string& path,
                       const std::string& interface, const std::string& method,
                       GVariant* parameters) {
    struct Answer {
        bool done = false;
        GVariant* value = nullptr;
    } answer;
    g_dbus_connection_call(
        sessionBus(), busName.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer data) {
            auto* arrived = static_cast<Answer*>(data);
            arrived->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
            arrived->done = true;
        },
        &answer);
    while (!answer.done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return own(answer.value);
}

}  // namespace test_support
