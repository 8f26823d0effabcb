/*
 * Answers each look-up with one SOCKS5 address on the loopback, built from a port kept in a
 * file-wide variable. The synchronous and asynchronous look-ups share one list builder, and the
 * asynchronous one hands its list over through a GTask. proxyEverythingThrough() stores the port,
 * adds the type to GIO's proxy-resolver extension point and then asks for the default resolver, so
 * the choice is settled before it returns.
 */
#include "tests/platform/fake_proxy_resolver.h"

#include <gio/gio.h>

#include <string>

// GObject's type macros expand to C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

std::uint16_t proxyPort = 0;

struct VornFakeProxyResolver {
    GObject parent;
};

struct VornFakeProxyResolverClass {
    GObjectClass parent;
};

gchar** proxies() {
    const std::string proxy = "socks5://127.0.0.1:" + std::to_string(proxyPort);
    // The zeroed second slot is the NULL that ends the list, which g_strfreev relies on.
    gchar** list = g_new0(gchar*, 2);
    list[0] = g_strdup(proxy.c_str());
    return list;
}

gboolean isSupported(GProxyResolver*) {
    return TRUE;
}

gchar** lookup(GProxyResolver*, const gchar*, GCancellable*, GError**) {
    return proxies();
}

void lookupAsync(GProxyResolver* resolver, const gchar*, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(resolver, cancellable, callback, data);
    // The destroy function frees the list if nobody collects the result; once lookupFinish() takes
    // it, the caller owns it.
    g_task_return_pointer(task, proxies(), reinterpret_cast<GDestroyNotify>(g_strfreev));
    g_object_unref(task);
}

gchar** lookupFinish(GProxyResolver*, GAsyncResult* result, GError** error) {
    return static_cast<gchar**>(g_task_propagate_pointer(G_TASK(result), error));
}

void vorn_fake_proxy_resolver_iface_init(GProxyResolverInterface* iface) {
    iface->is_supported = isSupported;
    iface->lookup = lookup;
    iface->lookup_async = lookupAsync;
    iface->lookup_finish = lookupFinish;
}

G_DEFINE_TYPE_WITH_CODE(VornFakeProxyResolver, vorn_fake_proxy_resolver, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_PROXY_RESOLVER,
                                              vorn_fake_proxy_resolver_iface_init))

void vorn_fake_proxy_resolver_init(VornFakeProxyResolver*) {}

void vorn_fake_proxy_resolver_class_init(VornFakeProxyResolverClass*) {}

}  // namespace

namespace vorn::platform::testing {

bool proxyEverythingThrough(std::uint16_t port) {
    proxyPort = port;
    // Registering the point first is harmless: GIO's own registration finds it and goes on.
    g_io_extension_point_register(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
    // Runs once per process: a later call only changes the port, which the next look-up reads. The
    // highest priority puts this type ahead of other resolvers.
    static const bool registered = [] {
        g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME,
                                       vorn_fake_proxy_resolver_get_type(), "vorn-fake-proxy",
                                       G_MAXINT);
        return true;
    }();
    static_cast<void>(registered);
    return G_TYPE_CHECK_INSTANCE_TYPE(g_proxy_resolver_get_default(),
                                      vorn_fake_proxy_resolver_get_type());
}

}  // namespace vorn::platform::testing
