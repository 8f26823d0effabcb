#pragma once

// A VPN server as the admin console edits it: the client's connection fields plus the service's
// provisioning fields (SSH access, Xray paths, statistics server).
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/json.h"

namespace vorn {

struct AdminVpnServer {
    std::int64_t id = 0;
    std::string name;
    std::string host;
    std::int64_t port = 0;
    std::string type;
    std::string certDomain;
    std::string fingerprint;
    std::string publicKey;
    std::string shortId;
    std::string notes;
    std::string country;
    std::string flag;
    std::string serverPaymentType;
    bool isPublic = false;
    std::int64_t trafficUsed = 0;
    std::int64_t trafficLimit = 0;
    bool available = false;
    std::string sni;
    std::optional<std::string> uuid;
    std::string pType;
    std::string security;
    std::string flow;
    std::string encryption;
    std::string sshBin;
    std::string sshUser;
    std::string sshKey;
    std::string sshConfigPath;
    std::string xrayBinPath;
    std::string xrayStatsServer;
    std::string sshVlessFlow;
    std::string sshTimeout;

    bool operator==(const AdminVpnServer&) const = default;
};

// Forgiving reader; throws RecordFormatError only when the input is not an object.
AdminVpnServer adminVpnServerFromJson(const Json& json);

// All 31 keys in field order.
Json toJson(const AdminVpnServer& server);

// "AdminVpnServer(id: 1, name: ..., ...)" with every field in order. It carries the VLESS client
// id and the SSH settings, so it is for debugging only and must never reach a log line.
std::string toDebugString(const AdminVpnServer& server);

}  // namespace vorn
