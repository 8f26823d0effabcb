// Tests the REST test service from the outside, as the REST clients' tests will use it: a plain
// libsoup client on the same GLib main context sends real HTTP and HTTPS requests to it, and
// the test runs the loop until each exchange ends. What a hostile client sends (a foreign Host,
// bodies over the limit) goes over a plain socket from a thread, and the process's own peak
// resident memory shows whether a refused body was kept.
#include "tests/support/test_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/gobject_ptr.h"
#include "tests/support/main_loop_wait.h"

namespace vorn::test_service {

using core::GObjectPtr;
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// One request's outcome: a status with headers and body, or a transport error.
struct Exchange {
    // Set last in onDone, so a wait that sees it true can already read the body and the error.
    bool done = false;
    GObjectPtr<SoupMessage> message;
    std::string body;
    // Owned here. Null after a finished exchange means that an HTTP answer arrived, whatever its
    // status; an error status such as 404 does not set it.
    GError* error = nullptr;

    // g_clear_error accepts a null error, so a successful exchange needs no case of its own.
    ~Exchange() { g_clear_error(&error); }
    // Stays 0 while no status line has arrived, which is how the dropped-connection test tells a
    // cut from an answer.
    unsigned status() const { return soup_message_get_status(message.get()); }
    std::string header(const char* name) const {
        const char* value =
            soup_message_headers_get_one(soup_message_get_response_headers(message.get()), name);
        // A missing header and an empty one both read as "" here.
        return value != nullptr ? value : "";
    }
};

// Sends requests through one libsoup session. The callbacks run on the main context of the thread
// that started them, the one that also serves the requests, so an exchange moves forward only
// while the test runs the loop.
class Client {
  public:
    // With a CA file the client trusts only that CA, as the app's client does in tests.
    explicit Client(const std::string& caFile = "") : session_(soup_session_new()) {
        // Without a proxy resolver the session connects directly, so proxy settings on the machine
        // cannot divert requests meant for 127.0.0.1.
        soup_session_set_proxy_resolver(session_.get(), nullptr);
        // An empty path leaves the session's default trust in place; the TLS case without the test
        // CA depends on that.
        if (!caFile.empty()) {
            GError* error = nullptr;
            GTlsDatabase* database = g_tls_file_database_new(caFile.c_str(), &error);
            EXPECT_EQ(error, nullptr);
            soup_session_set_tls_database(session_.get(), database);
            // The session holds its own reference to the database, so the one from the constructor
            // call is given up here.
            g_object_unref(database);
        }
    }

    // Queues the request and returns before it has completed. The caller must run the loop until
    // done is true before it reads the result; a test that needs the request still in flight uses
    // this instead of fetch.
    std::shared_ptr<Exchange> start(const char* method, const std::string& url,
                                    const std::string& body = "", const Headers& headers = {},
                                    GCancellable* cancellable = nullptr) {
        auto exchange = std::make_shared<Exchange>();
        exchange->message.reset(soup_message_new(method, url.c_str()));
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(soup_message_get_request_headers(exchange->message.get()),
                                        name.c_str(), value.c_str());
        }
        // An empty string means no body and no Content-Type, so a request with an explicitly empty
        // JSON body cannot be made this way.
        if (!body.empty()) {
            // g_bytes_new copies the data, so the caller's string may go away while the request is
            // still being sent.
            GBytes* bytes = g_bytes_new(body.data(), body.size());
            soup_message_set_request_body_from_bytes(exchange->message.get(), "application/json",
                                                     bytes);
            g_bytes_unref(bytes);
        }
        // The callback gets a heap-allocated shared_ptr of its own. It keeps the Exchange, and the
        // error slot inside it, alive until onDone runs, even if the caller has dropped the
        // returned pointer.
        soup_session_send_and_read_async(session_.get(), exchange->message.get(),
                                         G_PRIORITY_DEFAULT, cancellable, &Client::onDone,
                                         new std::shared_ptr<Exchange>(exchange));
        return exchange;
    }

    // Starts the request and runs the loop until it ends. If the wait gives up, the expectation
    // fails but the test goes on, and the exchange comes back unfinished with done still false.
    std::shared_ptr<Exchange> fetch(const char* method, const std::string& url,
                                    const std::string& body = "", const Headers& headers = {}) {
        auto exchange = start(method, url, body, headers);
        EXPECT_TRUE(runLoopUntil([&] { return exchange->done; }));
        return exchange;
    }

  private:
    static void onDone(GObject* session, GAsyncResult* result, gpointer data) {
        // Takes back the shared_ptr that start allocated, so it is deleted on return whether the
        // request succeeded, failed or was cancelled.
        std::unique_ptr<std::shared_ptr<Exchange>> owner(
            static_cast<std::shared_ptr<Exchange>*>(data));
        Exchange& exchange = **owner;
        // Returns null and fills the error on failure; on success it hands over a reference that
        // must be released below.
        GBytes* bytes = soup_session_send_and_read_finish(
            static_cast<SoupSession*>(static_cast<void*>(session)), result, &exchange.error);
        if (bytes != nullptr) {
            gsize size = 0;
            const auto* bodyData = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            // GLib may give a null pointer for zero bytes, which std::string::assign must not be
            // handed, so an empty body is assigned from "" with size 0.
            exchange.body.assign(bodyData != nullptr ? bodyData : "", size);
            g_bytes_unref(bytes);
        }
        exchange.done = true;
    }

    GObjectPtr<SoupSession> session_;
};

TEST(TestService, ProgrammedAnswerArrivesWithStatusBodyAndHeaders) {
    TestService service;
    service.answer("GET", "/api/me",
                   Answer::json(201, {{"id", 7}, {"name", "Ann"}}).withHeader("X-Trace", "abc"));
    Client client;

    auto exchange = client.fetch("GET", service.url("/api/me"));

    // The streamed text is evaluated only when the assertion fails, which is exactly when the
    // error is not null, so the dereference never meets a null pointer.
    ASSERT_EQ(exchange->error, nullptr) << exchange->error->message;
    EXPECT_EQ(exchange->status(), 201u);
    EXPECT_EQ(exchange->body, R"({"id":7,"name":"Ann"})");
    EXPECT_EQ(exchange->header("Content-Type"), "application/json");
    EXPECT_EQ(exchange->header("X-Trace"), "abc");
}

TEST(TestService, UnprogrammedRequestsGetTheDefaultAnswer) {
    TestService service;
    service.answer("GET", "/api/me", Answer::empty(204));
    Client client;

    EXPECT_EQ(client.fetch("GET", service.url("/api/unknown"))->status(), 404u);
    // The path is programmed, but for GET. A POST to it still gets the default, so an answer is
    // matched by method and path together.
    EXPECT_EQ(client.fetch("POST", service.url("/api/me"), "{}")->status(), 404u);

    service.setDefaultAnswer(Answer::text(503, "<html>down</html>", "text/html"));
    auto exchange = client.fetch("GET", service.url("/api/unknown"));
    EXPECT_EQ(exchange->status(), 503u);
    EXPECT_EQ(exchange->body, "<html>down</html>");
}

TEST(TestService, AResponderAnswersWhatIsNotProgrammed) {
    TestService service;
    service.answer("GET", "/api/me", Answer::empty(204));
    service.setResponder([](const RecordedRequest& request) {
        return Answer::text(200, request.method + " " + request.path + " " + request.body);
    });
    Client client;

    EXPECT_EQ(client.fetch("GET", service.url("/api/me"))->status(), 204u);
    // The programmed answer for this path covers GET alone, so the POST falls through to the
    // responder, which echoes what it was given.
    EXPECT_EQ(client.fetch("POST", service.url("/api/me"), "{}")->body, "POST /api/me {}");
    EXPECT_EQ(service.requests().size(), 2u);

    // A long-running service forgets what it served.
    service.stopRecording();
    // The echo ends in a space because the GET has an empty body after the second separator.
    EXPECT_EQ(client.fetch("GET", service.url("/x"))->body, "GET /x ");
    // Two requests were recorded before stopRecording, so an empty list shows that it drops the
    // old records as well as keeping new ones out.
    EXPECT_TRUE(service.requests().empty());
}

TEST(TestService, ListensOnTheAskedPortOrThrows) {
    std::uint16_t port = 0;
    {
        TestService first;
        // Reads the port from the text after the last colon of the base URL; the service chose it,
        // as none was asked for.
        port = static_cast<std::uint16_t>(
            std::stoi(first.baseUrl().substr(first.baseUrl().rfind(':') + 1)));
        // The first service still holds the port in this scope, so a second one asking for it must
        // throw instead of moving to another port.
        EXPECT_THROW(TestService(TestService::Tls::none, port), std::runtime_error);
    }
    // The first service has been destroyed by now, so this also checks that its listening port is
    // given back at once.
    const TestService again(TestService::Tls::none, port);
    EXPECT_EQ(again.baseUrl(), "http://127.0.0.1:" + std::to_string(port));
}

TEST(TestService, RecordsEveryRequestInArrivalOrder) {
    TestService service;
    Client client;

    client.fetch("POST", service.url("/api/device/register"),
                 R"({"device_uid":"d1","platform":"linux"})",
                 {{"Authorization", "Bearer secret-token"}, {"Accept", "application/json"}});
    client.fetch("GET", service.url("/api/admin/users?page=2&search=a%20b%2Bc&sortBy=id"));

    const auto& requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/device/register");
    EXPECT_EQ(requests[0].query, "");
    // The header was sent as "Authorization"; finding it in lower case shows that the lookup
    // ignores case.
    EXPECT_EQ(requests[0].header("authorization"), "Bearer secret-token");
    EXPECT_EQ(requests[0].header("X-Missing"), std::nullopt);
    EXPECT_EQ(requests[0].body, R"({"device_uid":"d1","platform":"linux"})");
    EXPECT_EQ(requests[0].json().begin().key(), "device_uid");

    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/api/admin/users");
    // The query stays as sent, percent-encoded, while queryParams holds the decoded pairs in their
    // order: "search=a%20b%2Bc" becomes {"search", "a b+c"}.
    EXPECT_EQ(requests[1].query, "page=2&search=a%20b%2Bc&sortBy=id");
    const Headers params{{"page", "2"}, {"search", "a b+c"}, {"sortBy", "id"}};
    EXPECT_EQ(requests[1].queryParams, params);
    EXPECT_EQ(requests[1].body, "");

    EXPECT_EQ(service.requestsTo("GET", "/api/admin/users").size(), 1u);
    service.clearRequests();
    EXPECT_TRUE(service.requests().empty());
}

TEST(TestService, DelayedAnswerDoesNotHoldUpTheLoop) {
    TestService service;
    service.answer("GET", "/slow", Answer::text(200, "late").withDelay(1500ms));
    service.answer("GET", "/fast", Answer::text(200, "early"));
    Client slowClient;
    Client fastClient;

    auto slow = slowClient.start("GET", service.url("/slow"));
    // A request is recorded on arrival, not when it is answered. Waiting for the record ensures
    // that the slow request is already pending before the fast one starts.
    ASSERT_TRUE(runLoopUntil([&] { return service.requests().size() == 1; }));
    auto fast = fastClient.fetch("GET", service.url("/fast"));

    EXPECT_EQ(fast->body, "early");
    // Holds as long as the fast exchange takes less than the slow answer's 1500 ms delay.
    EXPECT_FALSE(slow->done);
    ASSERT_TRUE(runLoopUntil([&] { return slow->done; }));
    ASSERT_EQ(slow->error, nullptr) << slow->error->message;
    EXPECT_EQ(slow->body, "late");
}

// What a client time-out leaves behind: delayed answers whose client has gone, one of them still
// pending when the service ends. The service must keep serving and end cleanly (criticals are
// fatal in this test).
TEST(TestService, ClientThatGivesUpLeavesTheServiceWorking) {
    // Held by pointer so that the service can be destroyed in mid-test, while the client and the
    // loop live on.
    auto service = std::make_unique<TestService>();
    service->answer("GET", "/soon", Answer::text(200, "soon").withDelay(200ms));
    service->answer("GET", "/never", Answer::text(200, "never").withDelay(60s));
    service->answer("GET", "/fast", Answer::text(200, "fast"));
    Client client;
    GCancellable* cancellable = g_cancellable_new();

    auto soon = client.start("GET", service->url("/soon"), "", {}, cancellable);
    auto never = client.start("GET", service->url("/never"), "", {}, cancellable);
    // Both requests must have reached the service before the cancel; otherwise they could end on
    // the client's side with no delayed answer left behind.
    ASSERT_TRUE(runLoopUntil([&] { return service->requests().size() == 2; }));
    g_cancellable_cancel(cancellable);
    ASSERT_TRUE(runLoopUntil([&] { return soon->done && never->done; }));
    EXPECT_TRUE(g_error_matches(soon->error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
    // Runs past the 200 ms delay, so the answer for "/soon" falls due with its client gone. The
    // one for "/never" is still pending after this.
    runLoopFor(400ms);

    EXPECT_EQ(client.fetch("GET", service->url("/fast"))->body, "fast");
    service.reset();
    // Gives the loop a chance to run whatever the destroyed service left on it, which would then
    // touch freed state.
    runLoopFor(100ms);
    g_object_unref(cancellable);
}

struct DropCase {
    const char* name;
    TestService::Tls tls;
    std::chrono::milliseconds delay;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DropCase. Failures then show the row's name instead of its raw bytes.
void PrintTo(const DropCase& row, std::ostream* out) {
    *out << row.name;
}

class DroppedConnection : public ::testing::TestWithParam<DropCase> {};

// A drop must look like a cut connection, not like a TLS failure, also over https.
TEST_P(DroppedConnection, GivesTheClientATransportError) {
    const DropCase& row = GetParam();
    TestService service(row.tls);
    service.answer("POST", "/api/refresh", Answer::dropped().withDelay(row.delay));
    // Over TLS the client trusts the test CA, so the handshake succeeds and the drop is the error
    // that remains. For the plain rows the path is empty and changes nothing.
    Client client(service.caFile());

    auto exchange = client.fetch("POST", service.url("/api/refresh"), "{}");

    ASSERT_NE(exchange->error, nullptr);
    // A TLS failure would carry the G_TLS_ERROR domain, so the domain is what separates a cut
    // connection from a failed handshake.
    EXPECT_EQ(exchange->error->domain, G_IO_ERROR) << exchange->error->message;
    EXPECT_EQ(exchange->status(), 0u);
    // The request is recorded even though its answer is a drop. The check asks for at least one
    // record, not for an exact count.
    EXPECT_FALSE(service.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Drops, DroppedConnection,
                         ::testing::Values(DropCase{"AtOnce", TestService::Tls::none, 0ms},
                                           DropCase{"AfterADelay", TestService::Tls::none, 200ms},
                                           DropCase{"OverTls", TestService::Tls::trusted, 0ms}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TestService, QueuedAnswersComeInOrderBeforeTheStandingAnswer) {
    TestService service;
    service.answer("GET", "/api/plans", Answer::text(200, "standing"));
    service.enqueue("GET", "/api/plans", Answer::text(500, "first"));
    service.enqueue("GET", "/api/plans", Answer::text(502, "second"));
    service.enqueue("GET", "/api/user/stats", Answer::text(200, "only"));
    Client client;

    auto bodyOf = [&](const char* path) { return client.fetch("GET", service.url(path))->body; };
    EXPECT_EQ(bodyOf("/api/plans"), "first");
    EXPECT_EQ(bodyOf("/api/plans"), "second");
    EXPECT_EQ(bodyOf("/api/plans"), "standing");
    EXPECT_EQ(bodyOf("/api/plans"), "standing");
    // No standing answer exists for this path, so once its single queued answer is used up the
    // next request gets the default 404 text.
    EXPECT_EQ(bodyOf("/api/user/stats"), "only");
    EXPECT_EQ(bodyOf("/api/user/stats"), "Not Found");

    service.enqueue("GET", "/api/plans", Answer::text(200, "discarded"));
    // Setting a standing answer also empties the queue for that method and path: "discarded" is
    // never served.
    service.answer("GET", "/api/plans", Answer::text(200, "replaced"));
    EXPECT_EQ(bodyOf("/api/plans"), "replaced");
}

// One handshake: the kind of certificate the service presents, whether the client is given the
// test CA, and whether the request should get through.
struct TlsCase {
    const char* name;
    TestService::Tls tls;
    bool clientTrustsTestCa;
    bool succeeds;
};

void PrintTo(const TlsCase& row, std::ostream* out) {
    *out << row.name;
}

class TlsTrust : public ::testing::TestWithParam<TlsCase> {};

TEST_P(TlsTrust, OnlyAClientTrustingTheTestCaReachesATrustedServer) {
    const TlsCase& row = GetParam();
    TestService service(row.tls);
    service.answer("GET", "/api/me", Answer::json(200, {{"id", 1}}));
    // Searching backwards from position 0 can match only at the start, so 0 means that the URL has
    // this prefix and any other case gives npos.
    ASSERT_EQ(service.baseUrl().rfind("https://127.0.0.1:", 0), 0u) << service.baseUrl();
    Client client(row.clientTrustsTestCa ? service.caFile() : "");

    auto exchange = client.fetch("GET", service.url("/api/me"));

    if (row.succeeds) {
        ASSERT_EQ(exchange->error, nullptr) << exchange->error->message;
        EXPECT_EQ(exchange->body, R"({"id":1})");
    } else {
        ASSERT_NE(exchange->error, nullptr);
        // Checks the exact code, so a refused connection or a different TLS failure does not pass
        // for a rejected certificate.
        EXPECT_TRUE(g_error_matches(exchange->error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE))
            << exchange->error->message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handshakes, TlsTrust,
    ::testing::Values(TlsCase{"TrustedServerWithCa", TestService::Tls::trusted, true, true},
                      TlsCase{"TrustedServerWithoutCa", TestService::Tls::trusted, false, false},
                      TlsCase{"UntrustedServerWithCa", TestService::Tls::untrusted, true, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TestService, AResponderThatThrowsCostsThatRequestA500) {
    TestService service;
    service.setResponder([](const RecordedRequest& request) {
        if (request.path == "/api/signup") {
            // For the body "[]" the parse succeeds, but at("name") throws because the value is an
            // array, not an object. The exception leaves the responder.
            return Answer::json(200, nlohmann::ordered_json::parse(request.body).at("name"));
        }
        return Answer::text(200, "served");
    });
    Client client;

    auto failed = client.fetch("POST", service.url("/api/signup"), "[]");
    ASSERT_EQ(failed->error, nullptr) << failed->error->message;
    EXPECT_EQ(failed->status(), 500u);
    EXPECT_EQ(client.fetch("GET", service.url("/api/me"))->body, "served");
    // The request whose responder threw is recorded too, and the service goes on to serve the next
    // one.
    EXPECT_EQ(service.requests().size(), 2u);
}

std::uint16_t portOf(const TestService& service) {
    return static_cast<std::uint16_t>(
        std::stoi(service.baseUrl().substr(service.baseUrl().rfind(':') + 1)));
}

// One HTTP/1.1 exchange over a plain socket, for what a libsoup client will not send: a Host of
// the test's choosing, and a body written piece by piece from one small buffer, so that the
// client never holds it whole, with a length or chunked. Blocking, so it runs on a thread of its
// own while the test's loop serves it. The status of the answer, 0 when the exchange broke.
unsigned rawExchange(std::uint16_t port, std::string host, std::size_t bodySize, bool chunked) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Applies to each single send or receive, not to the whole exchange. A stalled call then fails
    // and the thread can end, within the 30 s that exchangeWhileServing waits.
    const timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // send may take only part of the data, so this goes on from where it stopped. MSG_NOSIGNAL
    // turns a connection closed by the service into a false result, where SIGPIPE would end the
    // test process.
    const auto sendAll = [fd](const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    };
    const auto sendText = [&](const std::string& text) {
        return sendAll(text.data(), text.size());
    };
    // "Connection: close" makes the service end the connection after its answer; the receive loop
    // below relies on that to know that the answer is complete.
    std::string head = "POST /upload HTTP/1.1\r\nHost: " + host +
                       "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n";
    head += chunked ? "Transfer-Encoding: chunked\r\n"
                    : "Content-Length: " + std::to_string(bodySize) + "\r\n";
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                sendText(head + "\r\n");
    const std::string piece(64 * 1024, 'x');
    // A body of 100000 bytes goes out as 65536 and then 34464 bytes; chunked, their size lines are
    // "10000" and "86a0" in hexadecimal. A failed send ends the loop.
    for (std::size_t left = bodySize; sent && left > 0;) {
        const std::size_t size = std::min(left, piece.size());
        if (chunked) {
            char sizeLine[32];
            std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
            sent = sendText(sizeLine) && sendAll(piece.data(), size) && sendText("\r\n");
        } else {
            sent = sendAll(piece.data(), size);
        }
        left -= size;
    }
    if (sent && chunked) {
        // The zero-size chunk marks the end of a chunked body; without it the service would go on
        // waiting for more.
        sent = sendText("0\r\n\r\n");
    }
    std::string answer;
    char buffer[4096];
    ssize_t got = 0;
    // Nothing is read after a failed send, so the result is then 0. The rows that expect 413
    // therefore need the whole upload to be accepted by the socket, even though the body is
    // refused.
    while (sent && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    unsigned status = 0;
    // Skips the minor version and reads the code: "HTTP/1.1 413 ..." gives 413. An empty or
    // malformed answer leaves the status at 0.
    std::sscanf(answer.c_str(), "HTTP/1.%*d %u", &status);
    return status;
}

// Runs rawExchange on a second thread while the calling thread iterates its main context, on which
// the service answers. Calling rawExchange directly would block the loop that has to serve it.
unsigned exchangeWhileServing(std::uint16_t port, std::string host, std::size_t bodySize = 0,
                              bool chunked = false) {
    // Must be taken on the test's thread, since the thread-default context differs by thread; the
    // client thread uses this reference to wake the right loop.
    GMainContext* loop = g_main_context_ref_thread_default();
    std::promise<unsigned> answered;
    std::future<unsigned> status = answered.get_future();
    std::thread client([&] {
        // The value is set before the idle source is attached, so the iteration which that source
        // wakes finds the future ready.
        answered.set_value(rawExchange(port, host, bodySize, chunked));
        // The loop waits for events of its own, so the answer must be one: a source left on it
        // is seen by its next iteration whenever that comes.
        GSource* ended = g_idle_source_new();
        g_source_set_callback(
            ended, [](gpointer) { return gboolean{G_SOURCE_REMOVE}; }, nullptr, nullptr);
        g_source_attach(ended, loop);
        g_source_unref(ended);
    });
    EXPECT_TRUE(
        runLoopUntil([&] { return status.wait_for(0s) == std::future_status::ready; }, 30s));
    // The thread uses the promise and the context by reference, so it must have ended before the
    // context is released and the locals go out of scope.
    client.join();
    g_main_context_unref(loop);
    return status.get();
}

// The process's resident memory in KiB: the current size, or the peak since the last reset.
long residentKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

// Sets the peak (VmHWM) back to the current size.
void resetPeakResident() {
    // The temporary stream is flushed and closed at the end of this statement, so the reset has
    // taken effect before the caller goes on.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One upload: its size in bytes, how it is framed, and the expected status, which also selects the
// checks made afterwards.
struct BodyCase {
    const char* name;
    std::size_t size;
    bool chunked;
    unsigned status;
};

void PrintTo(const BodyCase& row, std::ostream* out) {
    *out << row.name;
}

class BodyLimit : public ::testing::TestWithParam<BodyCase> {};

// The peak resident memory is read around the exchange, so even a body held for a moment shows.
// The client side holds only its 64 KiB piece; a body kept whole would raise the peak by its own
// size at least (twice over, once flattened).
TEST_P(BodyLimit, ABodyOverTheLimitIsRefusedWithoutBeingKept) {
    const BodyCase& row = GetParam();
    TestService service;
    service.setResponder([](const RecordedRequest& request) {
        // Answers with the length and not the body itself, so the answer stays tiny and adds no
        // second copy to the measured memory.
        return Answer::text(200, std::to_string(request.body.size()));
    });
    // A first exchange with no body lets one-time allocations happen before the baseline is read;
    // its record is then cleared so that the counts below start from zero.
    exchangeWhileServing(portOf(service), "127.0.0.1:" + std::to_string(portOf(service)));
    service.clearRequests();

    // The current size is read before the peak is reset. Without the reset, an earlier and higher
    // peak of the process would count as growth.
    const long before = residentKib("VmRSS:");
    resetPeakResident();
    const unsigned status = exchangeWhileServing(
        portOf(service), "127.0.0.1:" + std::to_string(portOf(service)), row.size, row.chunked);
    const long grown = residentKib("VmHWM:") - before;

    EXPECT_EQ(status, row.status);
    if (row.status == 413) {
        EXPECT_TRUE(service.requests().empty());
        // Both sides are in KiB: for a body of 2 MiB the limit is 2048 / 2 = 1024. Half the size
        // leaves room for buffers, yet a body kept whole would exceed it.
        EXPECT_LT(grown, static_cast<long>(row.size / 1024 / 2)) << "KiB";
    } else {
        ASSERT_EQ(service.requests().size(), 1u);
        EXPECT_EQ(service.requests()[0].body.size(), row.size);
    }
}

// The limit is inclusive: a body of exactly kMaxRequestBody is served. The chunked rows announce
// no total length, so there the service has to count what arrives.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyLimit,
    ::testing::Values(
        BodyCase{"AtTheLimit", TestService::kMaxRequestBody, false, 200},
        BodyCase{"ChunkedAtTheLimit", TestService::kMaxRequestBody, true, 200},
        BodyCase{"TwiceTheLimitByLength", 2 * TestService::kMaxRequestBody, false, 413},
        BodyCase{"FourTimesTheLimitChunked", 4 * TestService::kMaxRequestBody, true, 413}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A page in the user's browser can reach 127.0.0.1 under a name of its own (DNS rebinding); the
// browser then sends that name as the Host.
TEST(TestService, OnlyRequestsAddressedToItsOwnNamesAreServed) {
    TestService service;
    service.setDefaultAnswer(Answer::text(200, "served"));
    const std::uint16_t port = portOf(service);
    const std::string own = ":" + std::to_string(port);
    const std::string other = ":" + std::to_string(port + 1);
    struct Row {
        std::string host;
        unsigned status;
    };
    const Row rows[] = {
        {"127.0.0.1" + own, 200},
        {"localhost" + own, 200},
        {"LocalHost" + own, 200},
        {"rebound.example" + own, 421},
        {"127.0.0.1.nip.example" + own, 421},
        {"127.0.0.1" + other, 421},
        {"localhost", 421},
        {"127.0.0.2" + own, 421},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(exchangeWhileServing(port, row.host), row.status) << row.host;
    }
    // Just the three rows answered with 200 are recorded; a request refused with 421 leaves no
    // record.
    EXPECT_EQ(service.requests().size(), 3u);
}

TEST(TestService, PlainServiceHasAnHttpUrlAndNoCaFile) {
    TestService service;
    EXPECT_EQ(service.baseUrl().rfind("http://127.0.0.1:", 0), 0u) << service.baseUrl();
    // The empty path can go straight to Client, which then keeps its default trust, so plain and
    // TLS tests can share the same code.
    EXPECT_TRUE(service.caFile().empty());
}

}  // namespace
}  // namespace vorn::test_service
