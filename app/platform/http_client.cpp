/*
 * Decodes responses and chooses the client that REST calls go through. text() looks up
 * Content-Type with header(), takes the charset from it, converts the body where that charset is
 * not UTF-8 and repairs whatever bytes are still invalid. The client choice rests on one
 * process-wide pointer: a ScopedHttpClient swaps its client in and later puts the earlier one
 * back, so nested scopes must end in reverse order.
 */
#include "app/platform/http_client.h"

#include <glib.h>

#include "app/core/gobject_ptr.h"
#include "app/platform/soup_http_client.h"

namespace vorn::platform {
namespace {

std::shared_ptr<HttpClient>& injected() {
    static std::shared_ptr<HttpClient> client;
    return client;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank character exists here, so the last one is found too: for " ab " first is 1, last
    // is 2 and the length is 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The charset parameter of a Content-Type value such as "text/html; charset=ISO-8859-1".
std::optional<std::string> charsetOf(std::string_view contentType) {
    std::string_view rest = contentType;
    std::size_t separator = rest.find(';');
    while (separator != std::string_view::npos) {
        rest = rest.substr(separator + 1);
        separator = rest.find(';');
        // After the last parameter separator is npos, so substr takes the whole tail and the loop
        // then ends.
        std::string_view parameter = trimmed(rest.substr(0, separator));
        constexpr std::string_view kName = "charset=";
        if (startsWithNoCase(parameter, kName)) {
            std::string_view value = parameter.substr(kName.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
    }
    return std::nullopt;
}

std::string validUtf8(const std::string& bytes) {
    core::GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return valid.get();
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Equal sizes turn the prefix test into a whole-name match; otherwise "Content" would find
        // "Content-Type".
        if (key.size() == name.size() && startsWithNoCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string HttpResponse::text() const {
    std::optional<std::string> charset = charsetOf(header("Content-Type").value_or(""));
    if (charset && g_ascii_strcasecmp(charset->c_str(), "utf-8") != 0 &&
        g_ascii_strcasecmp(charset->c_str(), "utf8") != 0) {
        gsize written = 0;
        core::GCharPtr converted(g_convert(body.data(), static_cast<gssize>(body.size()), "UTF-8",
                                           charset->c_str(), nullptr, &written, nullptr));
        // Null when the charset is unknown or the bytes do not fit it; the raw body is then
        // repaired as UTF-8 below.
        if (converted) {
            return validUtf8(std::string(converted.get(), written));
        }
    }
    return validUtf8(body);
}

ScopedHttpClient::ScopedHttpClient(std::shared_ptr<HttpClient> client)
    : previous_(std::exchange(injected(), std::move(client))) {}

ScopedHttpClient::~ScopedHttpClient() {
    injected() = std::move(previous_);
}

std::shared_ptr<HttpClient> injectedHttpClient() {
    return injected();
}

std::shared_ptr<HttpClient> httpClientForCurrentContext() {
    if (auto client = injected()) {
        return client;
    }
    return std::make_shared<SoupHttpClient>();
}

}  // namespace vorn::platform
