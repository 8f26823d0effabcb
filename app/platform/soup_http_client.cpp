#include "app/platform/soup_http_client.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/clock.h"
#include "app/core/gio_call.h"

namespace vorn::platform {
namespace {

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

// Upper bound for one read; close to the body cap a read asks for less.
constexpr std::size_t kReadChunk = 64 * 1024;

bool isLoopbackHost(const char* host) {
    if (host == nullptr) {
        return false;
    }
    if (g_ascii_strcasecmp(host, "localhost") == 0) {
        return true;
    }
    // Null when the text is not an IP address, so an ordinary host name ends in false.
    core::GObjectPtr<GInetAddress> address(g_inet_address_new_from_string(host));
    return address && g_inet_address_get_is_loopback(address.get());
}

// libsoup reports its own protocol failures in its session domain, TLS failures in GIO's TLS
// domain, and everything the connection itself ran into (refused, unreachable, reset, name
// lookup) in GIO's and the resolver's domains.
[[noreturn]] void rethrowClassified(const core::GioError& error) {
    if (error.domain() == G_TLS_ERROR) {
        throw HttpTlsError(error.what());
    }
    if (error.domain() == SOUP_SESSION_ERROR) {
        throw HttpTransportError(error.what());
    }
    // Takes every domain not matched above, so an unexpected one is also reported as a socket
    // error.
    throw HttpSocketError(error.what());
}

// A header that occurs several times gives one entry per occurrence, not one joined value.
HttpHeaders responseHeaders(SoupMessage* message) {
    HttpHeaders headers;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        headers.emplace_back(name, value);
    }
    return headers;
}

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

core::GObjectPtr<SoupMessage> newMessage(const HttpRequest& request) {
    std::unique_ptr<GUri, UriUnref> uri(
        g_uri_parse(request.uri.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr));
    const char* scheme = uri ? g_uri_get_scheme(uri.get()) : nullptr;
    if (scheme == nullptr ||
        (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) ||
        g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0') {
        throw std::invalid_argument("Not an http or https URI");
    }
    core::GObjectPtr<SoupMessage> message(
        soup_message_new_from_uri(request.method.c_str(), uri.get()));
    // A redirect would carry the bearer token (X-Authorization survives libsoup's cross-origin
    // stripping) and a POST body to wherever the answer points: the answer comes back as it is
    // and the REST layer refuses it (docs/architecture.md, section 5: redirects).
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : request.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (request.body) {
        BytesPtr bytes(g_bytes_new(request.body->data(), request.body->size()));
        // No content type here: the one among the caller's headers stays as it was given.
        soup_message_set_request_body_from_bytes(message.get(), nullptr, bytes.get());
    }
    return message;
}

}  // namespace

// A new session follows the system's proxy settings; a null resolver turns proxies off for the
// direct one.
SoupHttpClient::SoupHttpClient() : direct_(soup_session_new()), proxied_(soup_session_new()) {
    soup_session_set_proxy_resolver(direct_.get(), nullptr);
}

std::shared_ptr<SoupHttpClient> SoupHttpClient::trustingOnlyForTests(const std::string& caFile) {
    auto client = std::make_shared<SoupHttpClient>();
    GError* error = nullptr;
    core::GObjectPtr<GTlsDatabase> database(g_tls_file_database_new(caFile.c_str(), &error));
    if (!database) {
        // Takes over the GError so that it is freed when the exception leaves; `error` stays
        // readable until then.
        core::GErrorPtr owned(error);
        throw std::runtime_error("Cannot read the CA file: " + std::string(error->message));
    }
    // Both sessions get the database, so the trusted authority is the same for loopback and other
    // hosts.
    soup_session_set_tls_database(client->direct_.get(), database.get());
    soup_session_set_tls_database(client->proxied_.get(), database.get());
    return client;
}

SoupSession* SoupHttpClient::sessionFor(GUri* uri) const {
    return isLoopbackHost(g_uri_get_host(uri)) ? direct_.get() : proxied_.get();
}

core::Task<HttpResponse> SoupHttpClient::send(HttpRequest request,
                                              std::chrono::milliseconds limit) {
    core::GObjectPtr<SoupMessage> message = newMessage(request);
    // The added reference keeps the session alive across the waits below. Nothing after this line
    // uses the client object itself, so it may go away while the exchange is running.
    core::GObjectPtr<SoupSession> session(
        SOUP_SESSION(g_object_ref(sessionFor(soup_message_get_uri(message.get())))));
    // One limit for the whole exchange: a body that trickles in cannot stretch it.
    const auto deadline = core::currentClock().now() + limit;
    // Time left for the next step, never negative. With a limit of 10000 ms and a head that took
    // 7000 ms, the first read gets about 3000 ms, and each later read gets what then remains.
    const auto remaining = [&deadline] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - core::currentClock().now()),
                        std::chrono::milliseconds(0));
    };
    HttpResponse response;
    try {
        core::GObjectPtr<GInputStream> stream = co_await core::gioCall(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT,
                                        cancellable, ready, data);
            },
            [](GObject* source, GAsyncResult* result, GError** error) {
                return core::GObjectPtr<GInputStream>(
                    soup_session_send_finish(SOUP_SESSION(source), result, error));
            },
            remaining());
        response.statusCode = static_cast<int>(soup_message_get_status(message.get()));
        response.headers = responseHeaders(message.get());
        // At the top of each round the body holds at most kMaxResponseBody bytes, so the
        // subtraction below cannot wrap and at least one byte is asked for. A read of zero bytes
        // would look like the end of the body. With room for 10 more bytes, 11 are requested.
        while (true) {
            // Never more than one byte beyond the cap, which is enough to know it was passed.
            const std::size_t wanted =
                std::min(kReadChunk, kMaxResponseBody + 1 - response.body.size());
            BytesPtr chunk = co_await core::gioCall(
                [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                    g_input_stream_read_bytes_async(stream.get(), wanted, G_PRIORITY_DEFAULT,
                                                    cancellable, ready, data);
                },
                [](GObject* source, GAsyncResult* result, GError** error) {
                    return BytesPtr(
                        g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error));
                },
                remaining());
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
            // A read may return fewer bytes than wanted, so a short chunk does not end the body;
            // only an empty one does.
            if (size == 0) {
                break;
            }
            response.body.append(data, size);
            // A body of exactly kMaxResponseBody bytes passes, since the next read is empty. One
            // byte more throws, and the partial body is dropped.
            if (response.body.size() > kMaxResponseBody) {
                throw HttpBodyTooLargeError(response.statusCode);
            }
        }
    } catch (const core::TimeoutError&) {
        // Reported with the limit of the whole exchange, not what was left of it.
        throw core::TimeoutError(limit);
    } catch (const core::GioError& error) {
        rethrowClassified(error);
    }
    co_return response;
}

}  // namespace vorn::platform
