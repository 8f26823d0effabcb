#pragma once

// A desktop proxy setting for tests: the process's default proxy resolver answers every look-up
// with the SOCKS5 proxy at 127.0.0.1 on a port the test chooses.
#include <cstdint>

namespace vorn::platform::testing {

// Sends every proxied connection of this process to 127.0.0.1:`port`. GIO picks the default
// resolver once per process, so this must come before anything asks for it; false when it came
// too late.
bool proxyEverythingThrough(std::uint16_t port);

}  // namespace vorn::platform::testing
