#pragma once

// The HTTP client over libsoup 3, on the app's GLib main context. TLS trust comes from the
// system's certificate store; only a test hook can name a CA file instead. Requests to loopback
// hosts never go through a proxy, so a desktop proxy setting cannot send the app's talk with a
// local service elsewhere. Redirects are never followed: a 3xx answer is returned as it came.
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "app/core/gobject_ptr.h"
#include "app/platform/http_client.h"

namespace vorn::platform {

class SoupHttpClient final : public HttpClient {
  public:
    SoupHttpClient();

    // Test hook: a client that trusts only the certificate authority in the PEM file `caFile`.
    static std::shared_ptr<SoupHttpClient> trustingOnlyForTests(const std::string& caFile);

    core::Task<HttpResponse> send(HttpRequest request, std::chrono::milliseconds limit) override;

  private:
    SoupSession* sessionFor(GUri* uri) const;

    // Loopback hosts: never through a proxy.
    core::GObjectPtr<SoupSession> direct_;
    // Every other host: the system's proxy settings.
    core::GObjectPtr<SoupSession> proxied_;
};

}  // namespace vorn::platform
