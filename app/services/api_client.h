#pragma once

// The transport of the user API: one GET or POST at a time per call, several in flight on one
// client, each limited to 15 seconds and logged with its URI stripped of the query. Every status
// but a redirect comes back as a response; transport failures and redirects, which are never
// followed, leave as ApiException (see rest_transport.h). ApiClient adds no header of its own
// and looks at no other status.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/task.h"
#include "app/platform/http_client.h"
#include "app/services/network_service.h"

namespace vorn {

class ApiClient {
  public:
    static constexpr std::chrono::seconds kTimeLimit{15};

    // The HTTP client is reused for every request and never replaced. `timeLimit` is for tests.
    explicit ApiClient(
        std::shared_ptr<platform::HttpClient> http = platform::httpClientForCurrentContext(),
        std::shared_ptr<const NetworkService> network = NetworkService::standard(),
        std::chrono::milliseconds timeLimit = kTimeLimit);

    core::Task<platform::HttpResponse> get(std::string uri, platform::HttpHeaders headers) const;
    // Sends `body` unchanged (JSON text, UTF-8).
    core::Task<platform::HttpResponse> post(std::string uri, std::string body,
                                            platform::HttpHeaders headers) const;

  private:
    core::Task<platform::HttpResponse> _execute(platform::HttpRequest request) const;

    std::shared_ptr<platform::HttpClient> http_;
    std::shared_ptr<const NetworkService> network_;
    std::chrono::milliseconds timeLimit_;
};

// The URI as log lines show it: with its query (and fragment) removed, so that query values
// never reach a log.
std::string _safeUri(std::string_view uri);

}  // namespace vorn
