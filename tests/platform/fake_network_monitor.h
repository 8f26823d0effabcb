#pragma once

// A GNetworkMonitor the test controls: setAvailable() changes whether the network is reachable
// and emits "network-changed" the way GIO's monitors do.
#include <gio/gio.h>

namespace vorn::platform::testing {

// A new monitor (one reference, owned by the caller) that reports the network as reachable.
GNetworkMonitor* newFakeNetworkMonitor();
void setFakeNetworkAvailable(GNetworkMonitor* monitor, bool available);

}  // namespace vorn::platform::testing
