#pragma once

// The transport steps every REST request of the app goes through (the user API and the
// authentication calls): send within a time limit, write one log line per request, and turn
// every transport failure into an ApiException whose message is worded for the user. Any HTTP
// status but a redirect comes back as a response; looking at it is the caller's business.
#include <chrono>
#include <memory>
#include <string>

#include "app/core/task.h"
#include "app/platform/http_client.h"
#include "app/services/network_service.h"

namespace vorn {

// `label` starts every log line of the request: label + " status=" + code on a response,
// label + " failed: " + error + line break + stack trace on a failure. It must not carry
// secrets (no query values).
//   a 3xx answer (never followed)     -> serverUnavailable, "The service answered with a
//                                        redirect.", with its status
//   time-out                          -> timeout, "The server is taking too long to respond. ..."
//   TLS handshake                     -> serverUnavailable, "A secure connection could not ..."
//   a body beyond the client's cap    -> malformedResponse, "The server returned an invalid
//                                        response.", with the status that came with it
//   socket or HTTP client failure     -> serverUnavailable when the internet is reachable,
//                                        otherwise noInternet
//   an ApiException                   -> passed on unchanged, not logged
//   anything else                     -> unknown, "Something went wrong. ..."
// Only the ones for a redirect and for a body beyond the cap carry a status code. Cancellation
// passes through unchanged.
core::Task<platform::HttpResponse> sendLogged(std::shared_ptr<platform::HttpClient> http,
                                              std::shared_ptr<const NetworkService> network,
                                              platform::HttpRequest request,
                                              std::chrono::milliseconds limit, std::string label);

}  // namespace vorn
