// Tests the libsoup HTTP client with real HTTP and TLS against the in-process test service: what
// goes on the wire is read from the service's record, and each failure kind is produced for
// real (a closed port, a dropped connection, a certificate nobody vouches for, a slow answer, a
// body too long or cut short, the last two from a raw socket server).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/errors.h"
#include "app/core/gobject_ptr.h"
#include "app/core/testing/run_task.h"
#include "app/platform/soup_http_client.h"
#include "tests/support/main_loop_wait.h"
#include "tests/support/test_service.h"

namespace vorn::platform {
namespace {

using namespace std::chrono_literals;
using core::testing::runTask;
using test_service::Answer;
using test_service::TestService;

// A server that writes fixed bytes on every connection and then keeps it open without another
// word: an answer cut short or one without end, which the test service cannot give.
class RawServer {
  public:
    // Binds to port 0 on IPv4 loopback, so the system picks a free port, and several servers can
    // run side by side. The address actually bound comes back through `bound`, the one place where
    // the chosen port can be read.
    explicit RawServer(std::string bytes) : bytes_(std::move(bytes)) {
        core::GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
        core::GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
        GSocketAddress* bound = nullptr;
        EXPECT_TRUE(g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(),
                                                  G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                                  nullptr, &bound, nullptr));
        // The listener hands over a reference to the bound address. This owner releases it when
        // the constructor ends, and `bound` stays usable until then.
        core::GObjectPtr<GSocketAddress> owned(bound);
        port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        g_signal_connect(service_.get(), "incoming", G_CALLBACK(&RawServer::onIncoming), this);
        g_socket_service_start(service_.get());
    }
    // The signal handler holds a bare pointer to this object, so accepting must end before the
    // members go. Members are destroyed in reverse order of declaration: the kept connections
    // first, then the service.
    ~RawServer() {
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    }
    // A copy would have another address than the one registered with the "incoming" signal, so
    // copying is ruled out, and with it moving.
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    // The path is arbitrary: the server never reads a request and sends the same bytes whatever is
    // asked.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/me"; }

  private:
    static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                               gpointer self) {
        auto* server = static_cast<RawServer*>(self);
        // GLib drops its own reference once the handler has returned, and a connection closes with
        // its last one. Keeping a reference here leaves the client waiting on an open connection
        // instead of seeing its end.
        server->connections_.emplace_back(G_SOCKET_CONNECTION(g_object_ref(connection)));
        // The write owns its copy of the bytes, so it may outlive the server.
        auto* bytes = new std::string(server->bytes_);
        // The client under test runs on the same loop, so a blocking write of a large answer could
        // fill the socket buffer and wait for a reader that never gets its turn. GIO does not copy
        // the buffer of an asynchronous write, hence the heap string, which the callback frees
        // whether or not the write succeeded.
        g_output_stream_write_all_async(
            g_io_stream_get_output_stream(G_IO_STREAM(connection)), bytes->data(), bytes->size(),
            G_PRIORITY_DEFAULT, nullptr,
            [](GObject*, GAsyncResult*, gpointer written) {
                delete static_cast<std::string*>(written);
            },
            bytes);
        // TRUE marks the connection as handled and ends the signal's emission.
        return TRUE;
    }

    std::string bytes_;
    core::GObjectPtr<GSocketService> service_{g_socket_service_new()};
    guint16 port_ = 0;
    std::vector<core::GObjectPtr<GSocketConnection>> connections_;
};

// A loopback URL on which nothing listens: the port of a service that has gone away.
std::string closedPortUrl() {
    // The URL is built while the service still has its port. The service is destroyed as the
    // function returns, so the caller gets the address of a port already given up.
    TestService gone;
    return gone.url("/api/me");
}

TEST(SoupHttpClient, SendsMethodHeadersAndBodyAsGivenAndReturnsAnyStatus) {
    TestService service;
    service.answer("POST", "/api/login",
                   Answer::text(500, "<h1>down</h1>", "text/html").withHeader("X-Trace", "7"));
    SoupHttpClient client;

    HttpResponse response =
        runTask(client.send({"POST",
                             service.url("/api/login"),
                             {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                             R"({"email":"a@b.c","password":"ü"})"},
                            5s));

    // A 500 comes back as an ordinary response. Exceptions are for exchanges that gave no usable
    // response, so callers have to look at the status themselves.
    EXPECT_EQ(response.statusCode, 500);
    EXPECT_EQ(response.body, "<h1>down</h1>");
    // The service sent "X-Trace" and the lookup asks for "x-trace": header names match regardless
    // of case.
    EXPECT_EQ(response.header("x-trace"), "7");
    ASSERT_EQ(service.requests().size(), 1u);
    const auto& sent = service.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/login");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    // The "ü" takes two bytes in UTF-8, so a body that was re-encoded or measured in characters on
    // its way would not compare equal.
    EXPECT_EQ(sent.body, R"({"email":"a@b.c","password":"ü"})");
}

TEST(SoupHttpClient, GetCarriesNoBody) {
    TestService service;
    service.answer("GET", "/api/me", Answer::json(200, {{"id", 1}}));
    SoupHttpClient client;

    // The answer is programmed for "/api/me" and the request adds "?x=1". Getting 200 rather than
    // 404 shows that the service matches on the path alone, and the query is checked separately
    // below.
    HttpResponse response =
        runTask(client.send({"GET", service.url("/api/me?x=1"), {{"Accept", "*/*"}}, {}}, 5s));

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, R"({"id":1})");
    EXPECT_EQ(service.requests().at(0).query, "x=1");
    EXPECT_EQ(service.requests().at(0).body, "");
    // A request without a body may leave Content-Length out or send it as 0. Both count as no
    // body.
    EXPECT_EQ(service.requests().at(0).header("Content-Length").value_or("0"), "0");
}

TEST(SoupHttpClient, TimeLimitEndsTheWaitAndTheLateAnswerIsDropped) {
    TestService service;
    // The answer is due 1500ms after the request, far beyond the limit of 100ms, so the time-out
    // is certain to come first. The 1600ms run afterwards outlasts what is left of the delay.
    service.answer("GET", "/slow", Answer::json(200, {{"late", true}}).withDelay(1500ms));
    SoupHttpClient client;

    EXPECT_THROW(runTask(client.send({"GET", service.url("/slow"), {}, {}}, 100ms)),
                 core::TimeoutError);
    // The late answer finds nobody waiting; letting it arrive must not disturb anything.
    test_service::runLoopFor(1600ms);
    // The same client is used again on purpose. The 404 is the service's answer to an unprogrammed
    // path and proves that a full exchange still works after the time-out.
    HttpResponse next = runTask(client.send({"GET", service.url("/other"), {}, {}}, 5s));
    EXPECT_EQ(next.statusCode, 404);
}

TEST(SoupHttpClient, ABodyBeyondTheCapIsRefusedWithoutReadingOn) {
    TestService service;
    // The two bodies sit on either side of the boundary: exactly `kMaxResponseBody` bytes are
    // accepted, one byte more is refused.
    service.answer("GET", "/full", Answer::text(200, std::string(kMaxResponseBody, 'x')));
    service.answer("GET", "/over", Answer::text(502, std::string(kMaxResponseBody + 1, 'x')));
    SoupHttpClient client;

    EXPECT_EQ(runTask(client.send({"GET", service.url("/full"), {}, {}}, 10s)).body.size(),
              kMaxResponseBody);
    try {
        runTask(client.send({"GET", service.url("/over"), {}, {}}, 10s));
        ADD_FAILURE() << "a body beyond the cap was accepted";
    } catch (const HttpBodyTooLargeError& error) {
        // The refused answer carries 502 rather than 200, which shows that the error keeps the
        // status received ahead of the body.
        EXPECT_EQ(error.statusCode(), 502);
    }

    // A body without end: refusing it must not wait for the rest (the server is on this loop, so
    // waiting would never end).
    RawServer endless("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n" +
                      std::string(kMaxResponseBody + 1024 * 1024, 'x'));
    // The header promises 1000000000 bytes, while the server sends the cap plus 1 MiB and then
    // falls silent. The client gets enough to notice the excess but never the end, so reading on
    // would finish in a TimeoutError after 10s.
    EXPECT_THROW(runTask(client.send({"GET", endless.url(), {}, {}}, 10s)), HttpBodyTooLargeError);
}

TEST(SoupHttpClient, TheTimeLimitCoversTheBody) {
    // Of the 100 bytes announced only the 11 of "first bytes" arrive. The headers are complete at
    // once, so a limit that ended with them would leave this request hanging.
    RawServer stalled("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
    SoupHttpClient client;
    try {
        runTask(client.send({"GET", stalled.url(), {}, {}}, 300ms));
        ADD_FAILURE() << "a body that stopped half-way gave a response";
    } catch (const core::TimeoutError& error) {
        EXPECT_EQ(error.limit(), 300ms) << "reported with the limit of the whole exchange";
    }
}

TEST(SoupHttpClient, FailureKindsAreToldApart) {
    SoupHttpClient client;
    EXPECT_THROW(runTask(client.send({"GET", closedPortUrl(), {}, {}}, 5s)), HttpSocketError);

    TestService dropping;
    dropping.answer("GET", "/api/me", Answer::dropped());
    // Handlers are tried in order, so the one for TLS errors has to stand before the general one.
    // The empty handler is the passing case, and an exception of another type leaves the test body
    // and fails it.
    try {
        runTask(client.send({"GET", dropping.url("/api/me"), {}, {}}, 5s));
        ADD_FAILURE() << "a dropped connection gave a response";
    } catch (const HttpTlsError&) {
        ADD_FAILURE() << "a dropped connection is not a TLS failure";
    } catch (const HttpError&) {
    }

    // A scheme the client does not speak is the caller's mistake, so it is reported as an invalid
    // argument and not as a network failure.
    EXPECT_THROW(runTask(client.send({"GET", "ftp://127.0.0.1/x", {}, {}}, 5s)),
                 std::invalid_argument);
}

TEST(SoupHttpClient, TlsTrustComesFromTheSystemOrTheTestAuthority) {
    TestService trusted(TestService::Tls::trusted);
    trusted.answer("GET", "/api/me", Answer::json(200, {{"id", 1}}));
    TestService untrusted(TestService::Tls::untrusted);

    // This client accepts only the authority in the given file. It therefore reaches the first
    // service and refuses the second, although both are on loopback and speak TLS.
    auto testClient = SoupHttpClient::trustingOnlyForTests(trusted.caFile());
    EXPECT_EQ(runTask(testClient->send({"GET", trusted.url("/api/me"), {}, {}}, 5s)).statusCode,
              200);
    EXPECT_THROW(runTask(testClient->send({"GET", untrusted.url("/api/me"), {}, {}}, 5s)),
                 HttpTlsError);

    // The system store knows nothing of the test's authority.
    SoupHttpClient systemClient;
    EXPECT_THROW(runTask(systemClient.send({"GET", trusted.url("/api/me"), {}, {}}, 5s)),
                 HttpTlsError);
    EXPECT_EQ(untrusted.requests().size(), 0u) << "no request may pass a failed handshake";
}

TEST(HttpResponse, TextIsDecodedByTheDeclaredCharset) {
    struct Case {
        std::optional<std::string> contentType;
        std::string body;
        std::string text;
    };
    // Without a declared charset the text is read as UTF-8. The parameter may be quoted, may
    // follow another one and may be in any case. In Latin-1 the single byte e9 is "é", but the
    // last row reads that byte as UTF-8, where it is invalid alone and becomes the replacement
    // character U+FFFD, the bytes ef bf bd.
    const Case cases[] = {
        {std::nullopt, "caf\xc3\xa9", "café"},
        {"application/json", "caf\xc3\xa9", "café"},
        {"text/plain; charset=\"UTF-8\"", "caf\xc3\xa9", "café"},
        {"text/html; charset=ISO-8859-1", "caf\xe9", "café"},
        {"text/html;format=x; CHARSET=iso-8859-1", "caf\xe9", "café"},
        {"application/json", "caf\xe9", "caf\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        HttpResponse response{200, {}, c.body};
        if (c.contentType) {
            response.headers.emplace_back("content-type", *c.contentType);
        }
        EXPECT_EQ(response.text(), c.text) << c.contentType.value_or("(none)");
    }
}

TEST(HttpClientInjection, TheInjectedClientServesTheCurrentContext) {
    auto fresh = httpClientForCurrentContext();
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(injectedHttpClient(), nullptr);
    {
        auto mine = std::make_shared<SoupHttpClient>();
        ScopedHttpClient inject(mine);
        EXPECT_EQ(httpClientForCurrentContext(), mine);
        EXPECT_EQ(injectedHttpClient(), mine);
    }
    EXPECT_EQ(injectedHttpClient(), nullptr);
    // `fresh` is still held here, so the new client cannot happen to be allocated at the same
    // address, and different pointers really mean different clients.
    EXPECT_NE(httpClientForCurrentContext(), fresh) << "without injection every caller gets a new "
                                                       "client";
}

}  // namespace
}  // namespace vorn::platform
