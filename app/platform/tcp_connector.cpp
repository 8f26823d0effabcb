#include "app/platform/tcp_connector.h"

#include <gio/gio.h>

#include "app/core/gio_call.h"

namespace vorn::platform {

core::Task<std::chrono::milliseconds> GioTcpConnector::connectTime(
    std::string host, std::uint16_t port, std::chrono::milliseconds limit) {
    core::GObjectPtr<GSocketClient> client(g_socket_client_new());
    // The latency test measures the way to the VPN server itself; through a desktop proxy it
    // would time the proxy instead, and tell the proxy which servers the user has.
    g_socket_client_set_enable_proxy(client.get(), FALSE);
    // The connect time is network time, so it is taken from the real clock whatever clock runs
    // the time limit.
    auto started = std::chrono::steady_clock::now();
    core::GObjectPtr<GSocketConnection> connection = co_await core::gioCall(
        [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            g_socket_client_connect_to_host_async(client.get(), host.c_str(), port, cancellable,
                                                  ready, data);
        },
        [](GObject* source, GAsyncResult* result, GError** error) {
            return core::GObjectPtr<GSocketConnection>(
                g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, error));
        },
        limit);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    co_return elapsed;
}

}  // namespace vorn::platform
