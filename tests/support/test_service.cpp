/*
 * Serves HTTP from a libsoup server on the caller's GLib main context, so nothing is answered
 * until that context runs, and the state needs no locks. A request passes two stages: an early
 * handler checks the host and declared length before the body is read, then the normal handler
 * records the request, picks an answer and delivers it at once or from a timer. A refusal sets the
 * response status early, which makes libsoup skip the normal handler, so a refused request is not
 * recorded and uses up no queued answer. The public class forwards to a hidden server object that
 * holds the routes, the history and the delayed answers.
 */
#include "tests/support/test_service.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/core/gobject_ptr.h"
#include "tests/support/test_certificate_authority.h"

namespace vorn::test_service {
namespace {

// What is programmed for one method and path. Queued answers are used up first, then the standing
// one repeats; with neither left, the request is treated as if nothing were programmed.
struct Route {
    std::deque<Answer> queued;
    std::optional<Answer> standing;
};

RecordedRequest record(SoupServerMessage* message, const char* path) {
    RecordedRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) {
        request.query = query;
        GUriParamsIter iter;
        g_uri_params_iter_init(&iter, query, -1, "&", G_URI_PARAMS_WWW_FORM);
        char* name = nullptr;
        char* value = nullptr;
        // Iteration ends at the first malformed pair, with its error discarded: "a=1&b&c=3" yields
        // just a=1, while the raw query keeps the full text.
        while (g_uri_params_iter_next(&iter, &name, &value, nullptr)) {
            request.queryParams.emplace_back(name, value);
            g_free(name);
            g_free(value);
        }
    }
    SoupMessageHeadersIter headers;
    soup_message_headers_iter_init(&headers, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&headers, &name, &value)) {
        request.headers.emplace_back(name, value);
    }
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    // An empty body may come with a null data pointer, which assign must not get. The explicit
    // size keeps NUL bytes inside a body.
    request.body.assign(data != nullptr ? data : "", size);
    g_bytes_unref(body);
    return request;
}

// Fills in the response but does not send it: libsoup writes it after the handler returns, or
// after the unpause for a delayed answer.
void deliver(SoupServerMessage* message, const Answer& answer) {
    if (answer.drop) {
        // Taking the connection away from the server is the one way to end it without a word.
        GIOStream* stream = soup_server_message_steal_connection(message);
        g_io_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
        return;
    }
    soup_server_message_set_status(message, answer.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The bytes are copied because the answer may be destroyed before libsoup writes them to the
    // socket.
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                             answer.body.data(), answer.body.size());
}

// Ends the reading of a request's body without keeping any more of it: libsoup reads the rest
// and drops it, then sends `answer` in place of the handler's. Reading it all keeps the
// connection in step, so the client gets the answer and not a reset in the middle of its upload.
void refuse(SoupServerMessage* message, const Answer& answer) {
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    // Turning accumulation off covers the bytes still to come; the truncation below discards those
    // already held.
    soup_message_body_set_accumulate(body, FALSE);
    soup_message_body_truncate(body);
    deliver(message, answer);
}

// A body without a length (chunked) is counted as it arrives; what came so far is at most one
// read beyond the limit.
void onBodyChunk(SoupServerMessage* message, GBytes*, gpointer) {
    // A status other than 0 means the request was already refused; without this test, each later
    // chunk would append the refusal text again. A body of exactly 1048576 bytes passes, one more
    // byte is refused.
    if (soup_server_message_get_status(message) == 0 &&
        soup_server_message_get_request_body(message)->length >
            static_cast<goffset>(TestService::kMaxRequestBody)) {
        refuse(message, Answer::text(413, "Request body too large"));
    }
}

}  // namespace

// Hands its own address to libsoup as callback data, so it must stay in place for as long as the
// server can call back; hence no copying.
class TestService::Server {
  public:
    Server(Tls tls, std::uint16_t port) : context_(g_main_context_ref_thread_default()) {
        server_.reset(soup_server_new(nullptr, nullptr));
        int options = SOUP_SERVER_LISTEN_IPV4_ONLY;
        if (tls != Tls::none) {
            // Made for the untrusted mode too: caFile() then names a valid authority that did not
            // sign the server's certificate, so a client fails on trust and not on a missing file.
            authority_ = std::make_unique<TestCertificateAuthority>();
            const GObjectPtr<GTlsCertificate> certificate =
                tls == Tls::trusted
                    ? authority_->issueServerCertificate()
                    : TestCertificateAuthority("Vorn stranger authority").issueServerCertificate();
            soup_server_set_tls_certificate(server_.get(), certificate.get());
            options |= SOUP_SERVER_LISTEN_HTTPS;
        }
        soup_server_add_early_handler(server_.get(), nullptr, &Server::onHeaders, this, nullptr);
        soup_server_add_handler(server_.get(), nullptr, &Server::onRequest, this, nullptr);
        GError* error = nullptr;
        if (!soup_server_listen_local(server_.get(), port,
                                      static_cast<SoupServerListenOptions>(options), &error)) {
            // Copied out first, because the text belongs to the error freed on the next line.
            std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("test service: cannot listen: " + message);
        }
        GSList* uris = soup_server_get_uris(server_.get());
        auto* uri = static_cast<GUri*>(uris->data);
        const std::string boundPort = std::to_string(g_uri_get_port(uri));
        baseUrl_ = std::string(tls == Tls::none ? "http" : "https") + "://127.0.0.1:" + boundPort;
        ownHosts_ = {"127.0.0.1:" + boundPort, "localhost:" + boundPort};
        g_slist_free_full(uris, [](gpointer item) { g_uri_unref(static_cast<GUri*>(item)); });
    }

    ~Server() {
        // Delayed answers go first: destroying them detaches the timers and signal handlers that
        // point at them, so closing the connections next cannot call into a freed entry.
        delayed_.clear();
        soup_server_disconnect(server_.get());
        server_.reset();
        g_main_context_unref(context_);
    }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& baseUrl() const { return baseUrl_; }
    const std::string& caFile() const {
        static const std::string none;
        return authority_ ? authority_->caFile() : none;
    }

    void answer(std::string method, std::string path, Answer reply) {
        // Replaces the whole route, queue included. Enqueueing a 500 and then setting a standing
        // 200 gives just 200; the other way round gives 500 once, then 200.
        routes_[{std::move(method), std::move(path)}] = Route{{}, std::move(reply)};
    }
    void enqueue(std::string method, std::string path, Answer reply) {
        routes_[{std::move(method), std::move(path)}].queued.push_back(std::move(reply));
    }
    void setDefaultAnswer(Answer reply) { fallback_ = std::move(reply); }
    // An empty responder brings the default answer back, since pick() tests it before calling.
    void setResponder(Responder responder) { responder_ = std::move(responder); }
    void stopRecording() {
        recording_ = false;
        requests_.clear();
    }

    std::vector<RecordedRequest>& requests() { return requests_; }
    const std::vector<RecordedRequest>& requests() const { return requests_; }

  private:
    // An answer that waits on the loop while its message is paused, so the server keeps
    // serving other requests meanwhile.
    struct DelayedAnswer {
        Server* owner = nullptr;
        GObjectPtr<SoupServerMessage> message;
        Answer answer;
        GSource* timer = nullptr;
        gulong disconnectHandler = 0;
        bool clientGone = false;

        // Needs the message, handler and timer all set, which handle() does before returning to
        // the loop. The handler is disconnected while the message reference is still held, as
        // members are released after this body.
        ~DelayedAnswer() {
            g_signal_handler_disconnect(message.get(), disconnectHandler);
            g_source_destroy(timer);
            g_source_unref(timer);
        }
    };

    // Runs once the headers are in, before any of the body is read.
    static void onHeaders(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                          gpointer self) {
        static_cast<Server*>(self)->screen(message);
    }

    static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                          gpointer self) {
        static_cast<Server*>(self)->handle(message, path);
    }

    void screen(SoupServerMessage* message) const {
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
        // The port is part of the comparison: "LOCALHOST:40123" matches on port 40123, a bare
        // "localhost" does not, and a missing header is refused.
        if (!isOwnHost(soup_message_headers_get_one(headers, "Host"))) {
            refuse(message, Answer::text(421, "Misdirected Request"));
            return;
        }
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
            if (soup_message_headers_get_content_length(headers) >
                static_cast<goffset>(kMaxRequestBody)) {
                refuse(message, Answer::text(413, "Request body too large"));
            }
            return;
        }
        // Without a declared length the size shows only as chunks arrive. A request with no body
        // also gets this hook, which then never fires.
        g_signal_connect(message, "got-chunk", G_CALLBACK(&onBodyChunk), nullptr);
    }

    bool isOwnHost(const char* host) const {
        return host != nullptr &&
               std::any_of(ownHosts_.begin(), ownHosts_.end(), [host](const std::string& own) {
                   return g_ascii_strcasecmp(host, own.c_str()) == 0;
               });
    }

    void handle(SoupServerMessage* message, const char* path) {
        RecordedRequest request = record(message, path);
        // Chosen before the request is moved into the history, as the move would leave nothing to
        // match on.
        const Answer reply = answerTo(request);
        if (recording_) {
            requests_.push_back(std::move(request));
        }
        if (reply.delay.count() <= 0) {
            deliver(message, reply);
            return;
        }
        // Without the pause, libsoup would send the still empty response as soon as this handler
        // returns.
        soup_server_message_pause(message);
        // The callbacks below keep a raw pointer to this entry; owning it through a pointer in a
        // list keeps its address fixed while others come and go.
        auto& pending = delayed_.emplace_back(std::make_unique<DelayedAnswer>());
        pending->owner = this;
        // The parentheses call the function instead of the macro of that name. The extra reference
        // keeps the message alive until the timer fires, even if the client leaves.
        pending->message.reset(static_cast<SoupServerMessage*>((g_object_ref)(message)));
        pending->answer = reply;
        pending->disconnectHandler = g_signal_connect_data(
            message, "disconnected", reinterpret_cast<GCallback>(&Server::onClientGone),
            pending.get(), nullptr, GConnectFlags{});
        pending->timer = g_timeout_source_new(static_cast<guint>(reply.delay.count()));
        g_source_set_callback(pending->timer, &Server::onDelayOver, pending.get(), nullptr);
        g_source_attach(pending->timer, context_);
    }

    static void onClientGone(SoupServerMessage*, gpointer pending) {
        // Just sets a flag; the entry stays until its timer fires and removes it without touching
        // the response.
        static_cast<DelayedAnswer*>(pending)->clientGone = true;
    }

    static gboolean onDelayOver(gpointer data) {
        auto* pending = static_cast<DelayedAnswer*>(data);
        if (!pending->clientGone) {
            deliver(pending->message.get(), pending->answer);
            // A dropped message has lost its connection, so there is nothing to resume.
            if (!pending->answer.drop) {
                soup_server_message_unpause(pending->message.get());
            }
        }
        // Destroys the entry along with its timer source, so nothing may use it after this
        // statement.
        pending->owner->delayed_.remove_if(
            [pending](const auto& item) { return item.get() == pending; });
        return G_SOURCE_REMOVE;
    }

    // An exception must not unwind through libsoup into the main loop, which would end the
    // service with it: one request that trips a responder costs that request a 500, no more.
    Answer answerTo(const RecordedRequest& request) {
        try {
            return pick(request);
        } catch (const std::exception& error) {
            g_printerr("test service: %s %s failed: %s\n", request.method.c_str(),
                       request.path.c_str(), error.what());
        } catch (...) {
            g_printerr("test service: %s %s failed\n", request.method.c_str(),
                       request.path.c_str());
        }
        return Answer::text(500, "Internal Server Error");
    }

    Answer pick(const RecordedRequest& request) {
        const auto found = routes_.find({request.method, request.path});
        if (found == routes_.end()) {
            return responder_ ? responder_(request) : fallback_;
        }
        Route& route = found->second;
        if (!route.queued.empty()) {
            Answer next = std::move(route.queued.front());
            route.queued.pop_front();
            return next;
        }
        if (route.standing) {
            return *route.standing;
        }
        // Reached when the queue has run out and no standing answer was set.
        return responder_ ? responder_(request) : fallback_;
    }

    GMainContext* context_;
    std::unique_ptr<TestCertificateAuthority> authority_;
    GObjectPtr<SoupServer> server_;
    std::string baseUrl_;
    std::array<std::string, 2> ownHosts_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    Answer fallback_ = Answer::text(404, "Not Found");
    Responder responder_;
    bool recording_ = true;
    std::vector<RecordedRequest> requests_;
    std::list<std::unique_ptr<DelayedAnswer>> delayed_;
};

TestService::TestService(Tls tls, std::uint16_t port)
    : server_(std::make_unique<Server>(tls, port)) {}

// Defined here, where Server is complete, because unique_ptr needs the full type to delete it.
TestService::~TestService() = default;

const std::string& TestService::baseUrl() const {
    return server_->baseUrl();
}

std::string TestService::url(std::string_view path) const {
    // Plain joining: the base has no trailing slash, so the path must start with one.
    return server_->baseUrl() + std::string(path);
}

const std::string& TestService::caFile() const {
    return server_->caFile();
}

void TestService::answer(std::string method, std::string path, Answer reply) {
    server_->answer(std::move(method), std::move(path), std::move(reply));
}

void TestService::enqueue(std::string method, std::string path, Answer reply) {
    server_->enqueue(std::move(method), std::move(path), std::move(reply));
}

void TestService::setDefaultAnswer(Answer reply) {
    server_->setDefaultAnswer(std::move(reply));
}

void TestService::setResponder(Responder responder) {
    server_->setResponder(std::move(responder));
}

void TestService::stopRecording() {
    server_->stopRecording();
}

const std::vector<RecordedRequest>& TestService::requests() const {
    // Refers to the live history, which grows as the loop runs; iterators into it do not survive a
    // new request.
    return server_->requests();
}

std::vector<RecordedRequest> TestService::requestsTo(std::string_view method,
                                                     std::string_view path) const {
    // Holds copies, so the result stays valid after clearRequests() or further traffic.
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : server_->requests()) {
        if (request.method == method && request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

void TestService::clearRequests() {
    // Programmed answers and delayed ones still waiting are unaffected, and recording goes on
    // unless it was stopped.
    server_->requests().clear();
}

}  // namespace vorn::test_service
