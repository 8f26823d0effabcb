#pragma once

// Which web addresses the app trusts enough to use: https, or plain http only where the traffic
// never leaves the machine (tests, a local demo service). Plain http to any other host would
// carry tokens and payment pages readable and changeable on the way.
#include <string>

namespace vorn::core {

// "localhost" or a loopback IP literal (127.0.0.0/8, ::1).
bool isLoopbackHost(const std::string& host);

// An absolute https URL with a host, or an http URL whose host is a loopback host.
bool isHttpsOrLoopbackHttpUrl(const std::string& url);

// The host of an absolute URL (an IPv6 literal without its brackets); "" when it has none.
std::string urlHost(const std::string& url);

}  // namespace vorn::core
