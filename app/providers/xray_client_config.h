#pragma once

// The Xray client configuration that the engine's "start" carries: one compact JSON document
// that makes Xray serve the TUN interface, answer DNS from the interface itself and carry all
// other traffic to the chosen server over VLESS (with Reality when the server asks for it).
#include <string>
#include <string_view>

#include "app/model/vpn_server.h"

namespace vorn {

// The TUN interface that Xray creates and the route helper moves the default routes to.
inline constexpr char kTunnelInterfaceName[] = "vorn_vpn0";

// The document for `server` with `clientId` as the VLESS user, keys in a fixed order, so that
// two builds for the same input are byte-identical. The host finds the server's address as the
// first "address" after the first "vnext"; the document keeps that true.
std::string buildLinuxXrayConfig(const VpnServer& server, std::string_view clientId);

}  // namespace vorn
