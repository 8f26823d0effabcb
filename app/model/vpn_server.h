#pragma once

// One VPN server as the user API lists it, as the local server cache keeps it and as the Xray
// configuration consumes it. Servers are the same server when their ids are equal.
#include <cstdint>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct VpnServer {
    std::int64_t id = 0;
    std::string name;
    std::string host;
    std::int64_t port = 0;
    // Transport network; "tcp" is used when empty.
    std::string type;
    std::string certDomain;
    std::string fingerprint;
    std::string publicKey;
    std::string shortId;
    std::string country;
    // A short text such as a flag emoji.
    std::string flag;
    // Last measured connect time in ms; overwritten by the latency test, 9999 marks a failure.
    std::int64_t latency = 0;
    // "paid" for servers that need a paid plan; anything else counts as free.
    std::string serverPaymentType;
    std::int64_t trafficUsed = 0;
    // 0 means no limit.
    std::int64_t trafficLimit = 0;
    bool available = false;
    std::string sni;
    // A VLESS client identifier carried by the server entry.
    std::string uuid;
    std::string pType;
    std::string security;
    std::string flow;
    std::string encryption;

    // Identity, not value: a server whose details changed is still the selected server.
    friend bool operator==(const VpnServer& a, const VpnServer& b) { return a.id == b.id; }
};

// Lenient reader: unusable integers and texts fall back to 0 and "". Throws RecordFormatError
// only for a non-object input or a present "latency" that is not an integer.
VpnServer vpnServerFromJson(const Json& json);

// All 22 keys in field order; reading it back gives the same values.
Json toJson(const VpnServer& server);

// "paid" exactly; case matters.
bool isPaid(const VpnServer& server);

// A paid server that is not available cannot be chosen.
bool isSelectable(const VpnServer& server);

enum class ServerBadge { free, open, locked };

ServerBadge badgeOf(const VpnServer& server);

// trafficUsed / trafficLimit clamped to [0, 1]; 0 when there is no limit.
double usageFraction(const VpnServer& server);

}  // namespace vorn
