#pragma once

// An in-process stand-in for the VPN service's REST API: a real HTTP (or HTTPS) server on
// 127.0.0.1, served by the caller's own GLib main context (no threads; tests run the loop while
// they wait, see main_loop_wait.h). Tests program its answers per method and path and read back
// every request it received; the demo service answers through a responder instead.
//
// It outlives whatever a client sends, as the demo service must: a responder that throws costs
// one 500 answer; a body over kMaxRequestBody is refused with 413 and drained without being kept;
// a request addressed to any other Host than 127.0.0.1:PORT or localhost:PORT (the names its
// certificates are issued for) is refused with 421, so that a web page whose own name was made
// to resolve to 127.0.0.1 (DNS rebinding) cannot drive it from the user's browser.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/answer.h"
#include "tests/support/recorded_request.h"

namespace vorn::test_service {

class TestService {
  public:
    enum class Tls {
        none,       // plain http
        trusted,    // https with a certificate signed by the CA in caFile()
        untrusted,  // https with a certificate of another authority: caFile() does not vouch for it
    };

    static constexpr std::size_t kMaxRequestBody = 1024 * 1024;

    // Computes the answer to a request that has nothing programmed for its method and path.
    using Responder = std::function<Answer(const RecordedRequest&)>;

    // Listens at once on the thread-default main context of the caller, on `port` of 127.0.0.1
    // (0 picks a free one). Throws std::runtime_error when it cannot listen.
    explicit TestService(Tls tls = Tls::none, std::uint16_t port = 0);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", without a trailing slash.
    [[nodiscard]] const std::string& baseUrl() const;
    [[nodiscard]] std::string url(std::string_view path) const;
    // PEM file of the CA a client must trust to talk to a TLS service; empty for plain http.
    [[nodiscard]] const std::string& caFile() const;

    // The standing answer for `method` and `path` (path without query); it also discards answers
    // still queued there.
    void answer(std::string method, std::string path, Answer reply);
    // A one-time answer, given after those queued before it and before the standing answer.
    void enqueue(std::string method, std::string path, Answer reply);
    // For requests with nothing programmed (a text 404 "Not Found" until set).
    void setDefaultAnswer(Answer reply);
    // Takes over from the default answer.
    void setResponder(Responder responder);
    // A long-running service keeps no history: requests() stays empty from now on.
    void stopRecording();

    // Every request received, in arrival order (dropped and still-delayed ones included, refused
    // ones not).
    [[nodiscard]] const std::vector<RecordedRequest>& requests() const;
    [[nodiscard]] std::vector<RecordedRequest> requestsTo(std::string_view method,
                                                          std::string_view path) const;
    void clearRequests();

  private:
    class Server;
    std::unique_ptr<Server> server_;
};

}  // namespace vorn::test_service
