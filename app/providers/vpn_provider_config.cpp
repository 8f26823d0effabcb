// The Xray client configuration and the VPN client id it carries.
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/model/json.h"
#include "app/providers/vpn_provider.h"
#include "app/utils/security_key.h"

namespace vorn {
namespace {

// The client id comes in apart from the server record, so the caller decides which id is used;
// server.uuid is not read here, and an empty id is written as it is.
Json proxyOutbound(const VpnServer& server, std::string_view clientId) {
    Json user = Json::object();
    user["id"] = std::string(clientId);
    // VLESS in Xray wants the encryption stated even when there is none, so an empty field becomes
    // "none" instead of being left out.
    user["encryption"] = server.encryption.empty() ? std::string("none") : server.encryption;
    // An absent flow and an empty one are kept apart: with no flow in the record, the key is not
    // written at all.
    if (!server.flow.empty()) {
        user["flow"] = server.flow;
    }
    Json endpoint = Json::object();
    // The host finds the server by the first "address" after "vnext", so it leads the entry.
    endpoint["address"] = server.host;
    endpoint["port"] = server.port;
    endpoint["users"] = Json::array({user});

    Json stream = Json::object();
    stream["network"] = server.type.empty() ? std::string("tcp") : server.type;
    stream["security"] = server.security;
    // Only the exact text "reality" adds a settings block. Any other value, such as "tls", still
    // goes into "security" above but brings no serverName or fingerprint with it.
    if (server.security == "reality") {
        Json reality = Json::object();
        reality["serverName"] = server.sni;
        reality["fingerprint"] = server.fingerprint;
        reality["publicKey"] = server.publicKey;
        reality["shortId"] = server.shortId;
        stream["realitySettings"] = std::move(reality);
    }

    Json outbound = Json::object();
    outbound["tag"] = "proxy";
    outbound["protocol"] = "vless";
    outbound["settings"] = Json{{"vnext", Json::array({endpoint})}};
    outbound["streamSettings"] = std::move(stream);
    return outbound;
}

// The interface name must stay equal to kTunnelInterface in the watchdog, which uses it to avoid
// taking the tunnel for the physical network.
Json tunInbound() {
    Json settings = Json::object();
    settings["name"] = "vorn_vpn0";
    settings["mtu"] = 1500;
    settings["autoRoute"] = false;
    settings["strictRoute"] = false;
    settings["stack"] = "gvisor";
    settings["address"] = Json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"});
    settings["gateway"] = Json::array({"172.19.0.2", "fdfe:dcba:9876::2"});

    Json inbound = Json::object();
    inbound["tag"] = "tun-in";
    inbound["protocol"] = "tun";
    inbound["settings"] = std::move(settings);
    return inbound;
}

// Xray takes the first rule that matches, so the DNS rule must stay ahead of the proxy rule. The
// latter accepts everything from "tun-in" and would otherwise carry port 53 to the proxy as well.
Json routing() {
    Json dnsRule = Json::object();
    dnsRule["type"] = "field";
    dnsRule["inboundTag"] = Json::array({"tun-in"});
    // A text on purpose: this is the form Xray has always been given.
    dnsRule["port"] = "53";
    dnsRule["network"] = "tcp,udp";
    dnsRule["outboundTag"] = "dns-out";

    Json proxyRule = Json::object();
    proxyRule["type"] = "field";
    proxyRule["inboundTag"] = Json::array({"tun-in"});
    // Rules find their target by tag: "proxy", "dns-out" and "tun-in" must match the tags given to
    // the outbounds and the inbound exactly.
    proxyRule["outboundTag"] = "proxy";

    Json routing = Json::object();
    routing["domainStrategy"] = "IPIfNonMatch";
    routing["rules"] = Json::array({dnsRule, proxyRule});
    return routing;
}

// Without settings the key is missing altogether, which is not the same as the empty object
// written when withSettings is true.
Json taggedOutbound(const char* tag, const char* protocol, bool withSettings) {
    Json outbound = Json::object();
    outbound["tag"] = tag;
    outbound["protocol"] = protocol;
    if (withSettings) {
        outbound["settings"] = Json::object();
    }
    return outbound;
}

}  // namespace

std::string VpnProvider::buildLinuxXrayConfig(const VpnServer& server, std::string_view clientId) {
    Json dns = Json::object();
    dns["servers"] =
        Json::array({"1.1.1.1", "8.8.8.8", "2606:4700:4700::1111", "2001:4860:4860::8888"});
    dns["queryStrategy"] = "UseIP";

    Json config = Json::object();
    config["log"] = Json{{"loglevel", "debug"}};
    config["dns"] = std::move(dns);
    config["routing"] = routing();
    config["inbounds"] = Json::array({tunInbound()});
    // Xray sends traffic that no rule matches to the first outbound, so the proxy must lead this
    // list.
    config["outbounds"] = Json::array(
        {proxyOutbound(server, clientId), taggedOutbound("direct", "freedom", true),
         taggedOutbound("dns-out", "dns", false), taggedOutbound("block", "blackhole", true)});
    // Compact, characters beyond ASCII as they are; a text that is not UTF-8 (which no server
    // record read from JSON holds) gets replacement characters instead of failing the start.
    return config.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An empty result means there is no id, and the caller then moves on to its next source.
std::string VpnProvider::_readClientId(const char* key) const {
    return SecurityKey().decodeNullable(preferences_.getString(key));
}

// Sources are tried from the most specific to the least: the stored device id, the same key after
// a registration, the stored user id, the current user's uuid, then the selected server's. The
// first that is not empty wins, and nullopt means all of them were empty.
core::Task<std::optional<std::string>> VpnProvider::_resolveActiveVpnUuid() {
    if (std::string id = _readClientId(kDeviceClientIdKey); !id.empty()) {
        co_return id;
    }

    // The failure is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and logging it has to be awaited.
    std::exception_ptr registrationFailure;
    std::string stackTrace;
    try {
        co_await registerDevice_();
    } catch (...) {
        registrationFailure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (registrationFailure) {
        // A failed registration is logged and goes no further, so the remaining sources still get
        // their turn.
        co_await _logError("resolveActiveVpnUuid.deviceBootstrap", registrationFailure,
                           std::move(stackTrace));
    }
    // The registration's outcome is judged by the stored key alone: an id counts only if it can be
    // read back now.
    if (std::string id = _readClientId(kDeviceClientIdKey); !id.empty()) {
        co_return id;
    }

    if (std::string id = _readClientId(kUserClientIdKey); !id.empty()) {
        co_return id;
    }
    if (currentUser_ && !currentUser_->uuid.empty()) {
        co_return currentUser_->uuid;
    }
    if (selectedServer_ && !selectedServer_->uuid.empty()) {
        co_return selectedServer_->uuid;
    }
    co_return std::nullopt;
}

}  // namespace vorn
