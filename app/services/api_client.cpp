/*
 * Packs GET and POST calls into one request form and hands them to sendLogged together with the
 * shared client, the network service and the time limit. The log label is the only thing worked
 * out here.
 */
#include "app/services/api_client.h"

#include <glib.h>

#include <utility>

#include "app/core/gobject_ptr.h"
#include "app/services/rest_transport.h"

namespace vorn {

ApiClient::ApiClient(std::shared_ptr<platform::HttpClient> http,
                     std::shared_ptr<const NetworkService> network,
                     std::chrono::milliseconds timeLimit)
    : http_(std::move(http)), network_(std::move(network)), timeLimit_(timeLimit) {}

core::Task<platform::HttpResponse> ApiClient::get(std::string uri,
                                                  platform::HttpHeaders headers) const {
    return _execute({"GET", std::move(uri), std::move(headers), std::nullopt});
}

core::Task<platform::HttpResponse> ApiClient::post(std::string uri, std::string body,
                                                   platform::HttpHeaders headers) const {
    return _execute({"POST", std::move(uri), std::move(headers), std::move(body)});
}

core::Task<platform::HttpResponse> ApiClient::_execute(platform::HttpRequest request) const {
    // Built in a statement of its own because the request is moved away in the next one.
    std::string label = request.method + " " + _safeUri(request.uri);
    return sendLogged(http_, network_, std::move(request), timeLimit_, std::move(label));
}

std::string _safeUri(std::string_view uri) {
    std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (parsed == nullptr) {
        // Not a URI we can take apart: cut at the first query or fragment mark instead.
        return text.substr(0, text.find_first_of("?#"));
    }
    // The encoded flag keeps percent escapes as they were written. The two null arguments drop
    // query and fragment.
    core::GCharPtr safe(g_uri_join(
        G_URI_FLAGS_ENCODED, g_uri_get_scheme(parsed), g_uri_get_userinfo(parsed),
        g_uri_get_host(parsed), g_uri_get_port(parsed), g_uri_get_path(parsed), nullptr, nullptr));
    // Released only after the join, since the getters return pointers into the parsed URI. In the
    // fallback above, "/api/me?x=1" becomes "/api/me".
    g_uri_unref(parsed);
    return safe.get();
}

}  // namespace vorn
