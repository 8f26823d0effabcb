/*
 * Resolves a host name through GIO's asynchronous resolver and returns the addresses as texts, in
 * the order the resolver gave them. The coroutine waits on gioCall, which gets the time limit
 * along with the functions that start and finish the lookup.
 */
#include "app/platform/host_resolver.h"

#include <memory>

#include "app/core/gio_call.h"

namespace vorn::platform {
namespace {

struct AddressListFree {
    // Releases the list together with the addresses in it; g_list_free alone would leak them.
    void operator()(GList* addresses) const { g_resolver_free_addresses(addresses); }
};
using AddressList = std::unique_ptr<GList, AddressListFree>;

}  // namespace

// A resolver passed in is borrowed and needs a reference of its own, while g_resolver_get_default
// already returns one.
GioHostResolver::GioHostResolver(GResolver* resolver)
    : resolver_(resolver != nullptr ? G_RESOLVER(g_object_ref(resolver))
                                    : g_resolver_get_default()) {}

core::Task<std::vector<std::string>> GioHostResolver::lookup(std::string host,
                                                             std::chrono::milliseconds limit) {
    // A reference held by the coroutine keeps the resolver alive while the lookup is pending, even
    // if this object is destroyed meanwhile.
    core::GObjectPtr<GResolver> resolver(G_RESOLVER(g_object_ref(resolver_.get())));
    AddressList addresses = co_await core::gioCall(
        [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            g_resolver_lookup_by_name_async(resolver.get(), host.c_str(), cancellable, ready, data);
        },
        [](GObject* source, GAsyncResult* result, GError** error) {
            return AddressList(g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, error));
        },
        limit);
    std::vector<std::string> texts;
    for (GList* item = addresses.get(); item != nullptr; item = item->next) {
        // The text is newly allocated, so it is owned here and freed once copied into the vector.
        core::GCharPtr text(g_inet_address_to_string(G_INET_ADDRESS(item->data)));
        texts.emplace_back(text.get());
    }
    co_return texts;
}

}  // namespace vorn::platform
