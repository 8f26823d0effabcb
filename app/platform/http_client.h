#pragma once

// The HTTP client of the REST layer. A request either ends with a response, whatever its status
// (a redirect included: it is never followed), or fails with one of four distinct kinds, because
// the REST layer words its message to the user by the kind:
//   - core::TimeoutError: the time limit passed; the request is cancelled and a late response is
//     dropped;
//   - HttpSocketError: the connection could not be made or broke (refused, unreachable, name
//     lookup failed, reset);
//   - HttpTlsError: the TLS handshake failed (an untrusted or invalid certificate included);
//   - HttpTransportError: the HTTP client itself gave up on the exchange (a malformed answer).
// A response whose body is longer than kMaxResponseBody ends in HttpBodyTooLargeError: the
// answer arrived, but the client refuses to hold it.
// core::Cancelled ends a request whose awaiting frame went away.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/task.h"

namespace vorn::platform {

// Name and value pairs, in the order they are sent or were received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    // "GET", "POST", ...
    std::string method;
    std::string uri;
    HttpHeaders headers;
    // Sent unchanged; none for a request without a body.
    std::optional<std::string> body;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    // The body bytes as received.
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The body as UTF-8 text, decoded by the charset of its Content-Type (UTF-8 when it names
    // none); bytes that do not decode become replacement characters.
    std::string text() const;
};

// A request that ended without a response. The message is the transport's own description; it
// never repeats the request's URI, so it can be logged beside a URI with its query removed.
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class HttpSocketError : public HttpError {
  public:
    using HttpError::HttpError;
};

class HttpTlsError : public HttpError {
  public:
    using HttpError::HttpError;
};

class HttpTransportError : public HttpError {
  public:
    using HttpError::HttpError;
};

// More than any answer of the service needs; a longer body is not read to its end, so a hostile
// or broken server cannot make the app hold an unbounded amount of memory.
inline constexpr std::size_t kMaxResponseBody = 8 * 1024 * 1024;

// Not an HttpError: the connection worked and a status arrived, so this is a fault of the
// answer, not of the way to the service.
class HttpBodyTooLargeError : public std::runtime_error {
  public:
    explicit HttpBodyTooLargeError(int statusCode)
        : std::runtime_error("The response body is larger than " +
                             std::to_string(kMaxResponseBody) + " bytes"),
          statusCode_(statusCode) {}
    int statusCode() const { return statusCode_; }

  private:
    int statusCode_;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // Several requests may be in flight on one client at a time. Throws std::invalid_argument
    // for a URI that cannot be parsed.
    virtual core::Task<HttpResponse> send(HttpRequest request, std::chrono::milliseconds limit) = 0;
};

// The client injected for the current context: while a ScopedHttpClient lives, every REST client
// built in this process uses its client instead of making a plain one. Tests use it to reach the
// test service over TLS with a CA of their own.
class ScopedHttpClient {
  public:
    explicit ScopedHttpClient(std::shared_ptr<HttpClient> client);
    ~ScopedHttpClient();
    ScopedHttpClient(const ScopedHttpClient&) = delete;
    ScopedHttpClient& operator=(const ScopedHttpClient&) = delete;

  private:
    std::shared_ptr<HttpClient> previous_;
};

// The injected client, or null when none is.
std::shared_ptr<HttpClient> injectedHttpClient();

// The injected client when there is one, otherwise a new plain client with the system's trust.
std::shared_ptr<HttpClient> httpClientForCurrentContext();

}  // namespace vorn::platform
