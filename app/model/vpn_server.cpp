/*
 * Converts a server between JSON and its record, and derives from that record what a server list
 * needs: whether the server is paid, whether it may be chosen, which badge it gets and how full
 * its traffic allowance is. Reading replaces unusable values with 0, "" or false, with latency as
 * the one strict field. The derived answers rest on serverPaymentType, available and the two
 * traffic numbers, so the defaults chosen while reading decide them as well: a server without a
 * payment type is free.
 */
#include "app/model/vpn_server.h"

#include <algorithm>

#include "app/model/json_fields.h"

namespace vorn {

namespace {

// Through the text form, so the number 443 and the text "443" both count, while 443.0 does not.
std::int64_t readLenientInteger(const json_fields::FieldReader& reader, std::string_view key) {
    const Json* value = reader.find(key);
    if (value == nullptr) {
        return 0;
    }
    // Whatever does not parse becomes 0 instead of an error: "abc", true, 443.0 and a number too
    // large for 64 bits all give 0.
    return json_fields::parseDecimal(json_fields::textForm(*value)).value_or(0);
}

bool readAvailable(const json_fields::FieldReader& reader) {
    const Json* value = reader.find("available");
    if (value == nullptr) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    // Only the number one counts, as 1 or 1.0. The number 2 and the text "1" both give false,
    // which is narrower than the flags of User.
    return value->is_number() && value->get<double>() == 1.0;
}

}  // namespace

VpnServer vpnServerFromJson(const Json& json) {
    const json_fields::FieldReader reader(json, "VpnServer");
    VpnServer server;
    server.id = readLenientInteger(reader, "id");
    server.name = reader.textFormOrEmpty("name");
    server.host = reader.textFormOrEmpty("host");
    server.port = readLenientInteger(reader, "port");
    server.type = reader.textFormOrEmpty("type");
    server.certDomain = reader.textFormOrEmpty("cert_domain");
    server.fingerprint = reader.textFormOrEmpty("fingerprint");
    server.publicKey = reader.textFormOrEmpty("public_key");
    server.shortId = reader.textFormOrEmpty("short_id");
    server.country = reader.textFormOrEmpty("country");
    server.flag = reader.textFormOrEmpty("flag");
    // Unlike the other numbers, this one is not parsed from text: "50" throws and the whole server
    // is rejected.
    server.latency = reader.integerOr("latency", 0);
    // The key has a capital P here and in toJson. Changing it on one side only would make a server
    // that is written and read back lose its type and count as free.
    server.serverPaymentType = reader.textFormOrEmpty("server_Payment_type");
    server.trafficUsed = readLenientInteger(reader, "traffic_used");
    server.trafficLimit = readLenientInteger(reader, "traffic_limit");
    server.available = readAvailable(reader);
    server.sni = reader.textFormOrEmpty("sni");
    server.uuid = reader.textFormOrEmpty("uuid");
    server.pType = reader.textFormOrEmpty("ptype");
    server.security = reader.textFormOrEmpty("security");
    server.flow = reader.textFormOrEmpty("flow");
    server.encryption = reader.textFormOrEmpty("encryption");
    return server;
}

Json toJson(const VpnServer& server) {
    return Json{
        {"id", server.id},
        {"name", server.name},
        {"host", server.host},
        {"port", server.port},
        {"type", server.type},
        {"cert_domain", server.certDomain},
        {"fingerprint", server.fingerprint},
        {"public_key", server.publicKey},
        {"short_id", server.shortId},
        {"country", server.country},
        {"flag", server.flag},
        {"latency", server.latency},
        {"server_Payment_type", server.serverPaymentType},
        {"traffic_used", server.trafficUsed},
        {"traffic_limit", server.trafficLimit},
        {"available", server.available},
        {"sni", server.sni},
        {"uuid", server.uuid},
        {"ptype", server.pType},
        {"security", server.security},
        {"flow", server.flow},
        {"encryption", server.encryption},
    };
}

bool isPaid(const VpnServer& server) {
    return server.serverPaymentType == "paid";
}

bool isSelectable(const VpnServer& server) {
    // Availability matters for paid servers only; a free one can be chosen even when available is
    // false. The result is false exactly when badgeOf gives locked.
    return server.available || !isPaid(server);
}

ServerBadge badgeOf(const VpnServer& server) {
    if (!isPaid(server)) {
        return ServerBadge::free;
    }
    return server.available ? ServerBadge::open : ServerBadge::locked;
}

double usageFraction(const VpnServer& server) {
    // Keeps the division below away from zero, and treats a negative limit as no limit too.
    if (server.trafficLimit <= 0) {
        return 0.0;
    }
    // Both sides become reals before dividing; in integers, 50 of 200 would give 0 instead of
    // 0.25.
    const double fraction =
        static_cast<double>(server.trafficUsed) / static_cast<double>(server.trafficLimit);
    // Use beyond the limit is possible, such as 300 of 200, which gives 1.5 and is cut to 1.0.
    return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace vorn
