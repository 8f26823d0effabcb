/*
 * Judges web addresses by the scheme and host that GLib's URI parser finds in them. Text that does
 * not parse, or has no host, is refused by the URL check and gives an empty string from urlHost.
 */
#include "app/core/url_policy.h"

#include <gio/gio.h>

#include "app/core/gobject_ptr.h"

namespace vorn::core {

bool isLoopbackHost(const std::string& host) {
    if (g_ascii_strcasecmp(host.c_str(), "localhost") == 0) {
        return true;
    }
    GObjectPtr<GInetAddress> address(g_inet_address_new_from_string(host.c_str()));
    return address && g_inet_address_get_is_loopback(address.get());
}

bool isHttpsOrLoopbackHttpUrl(const std::string& url) {
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) {
        return false;
    }
    // Scheme and host are copied because their pointers belong to `parsed`, which is released
    // before the checks.
    const std::string scheme = g_uri_get_scheme(parsed);
    const char* hostText = g_uri_get_host(parsed);
    const std::string host = hostText != nullptr ? hostText : "";
    g_uri_unref(parsed);
    if (host.empty()) {
        return false;
    }
    if (g_ascii_strcasecmp(scheme.c_str(), "https") == 0) {
        return true;
    }
    return g_ascii_strcasecmp(scheme.c_str(), "http") == 0 && isLoopbackHost(host);
}

std::string urlHost(const std::string& url) {
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) {
        return "";
    }
    const char* hostText = g_uri_get_host(parsed);
    std::string host = hostText != nullptr ? hostText : "";
    g_uri_unref(parsed);
    return host;
}

}  // namespace vorn::core
