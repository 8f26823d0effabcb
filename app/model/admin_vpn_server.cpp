/*
 * Reads, writes and prints a server record by walking one table of fields. Each row pairs a JSON
 * key and a debug label with a pointer to the struct member, and std::visit picks the conversion
 * from that member's type. A field added to the struct is therefore ignored by all three functions
 * until it has a row.
 */
#include "app/model/admin_vpn_server.h"

#include <array>
#include <variant>

#include "app/model/admin_coercions.h"
#include "app/model/json_fields.h"

namespace vorn {

namespace {

using S = AdminVpnServer;
using Member =
    std::variant<std::int64_t S::*, std::string S::*, bool S::*, std::optional<std::string> S::*>;

// The label may differ from the key, as with "ptype" and "pType". The member's type also decides
// how the value is converted, and a type outside the four in Member does not compile. The array
// size must equal the number of rows: a larger size would leave trailing rows with null pointers.
struct Field {
    const char* key;
    const char* name;
    Member member;
};

// One table drives reading, writing and the debug text, so the three can never disagree on a
// key or on the order.
const std::array<Field, 31> kFields{{
    {"id", "id", &S::id},
    {"name", "name", &S::name},
    {"host", "host", &S::host},
    {"port", "port", &S::port},
    {"type", "type", &S::type},
    {"cert_domain", "certDomain", &S::certDomain},
    {"fingerprint", "fingerprint", &S::fingerprint},
    {"public_key", "publicKey", &S::publicKey},
    {"short_id", "shortId", &S::shortId},
    {"notes", "notes", &S::notes},
    {"country", "country", &S::country},
    {"flag", "flag", &S::flag},
    {"server_Payment_type", "serverPaymentType", &S::serverPaymentType},
    {"public", "isPublic", &S::isPublic},
    {"traffic_used", "trafficUsed", &S::trafficUsed},
    {"traffic_limit", "trafficLimit", &S::trafficLimit},
    {"available", "available", &S::available},
    {"sni", "sni", &S::sni},
    {"uuid", "uuid", &S::uuid},
    {"ptype", "pType", &S::pType},
    {"security", "security", &S::security},
    {"flow", "flow", &S::flow},
    {"encryption", "encryption", &S::encryption},
    {"ssh_bin", "sshBin", &S::sshBin},
    {"ssh_user", "sshUser", &S::sshUser},
    {"ssh_key", "sshKey", &S::sshKey},
    {"ssh_config_path", "sshConfigPath", &S::sshConfigPath},
    {"xray_bin_path", "xrayBinPath", &S::xrayBinPath},
    {"xray_stats_server", "xrayStatsServer", &S::xrayStatsServer},
    {"ssh_vless_flow", "sshVlessFlow", &S::sshVlessFlow},
    {"ssh_timeout", "sshTimeout", &S::sshTimeout},
}};

// Joins several lambdas into one callable for std::visit. The using line puts their call operators
// into one overload set; without it the call would be ambiguous between the bases.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce the lambda types, which have no names to write out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

AdminVpnServer adminVpnServerFromJson(const Json& json) {
    using namespace admin_coercions;
    const json_fields::FieldReader reader(json, "AdminVpnServer");
    AdminVpnServer server;
    for (const Field& field : kFields) {
        // A missing key arrives as null and becomes 0, an empty text, false or an empty optional,
        // depending on the member. A port sent as the text "443" becomes 443 through toInt.
        const Json& value = reader.valueOrNull(field.key);
        std::visit(Overloaded{
                       [&](std::int64_t S::*m) { server.*m = toInt(value); },
                       [&](std::string S::*m) { server.*m = toStr(value); },
                       [&](bool S::*m) { server.*m = toBool(value); },
                       [&](std::optional<std::string> S::*m) { server.*m = toTextOrNull(value); },
                   },
                   field.member);
    }
    return server;
}

Json toJson(const AdminVpnServer& server) {
    Json json = Json::object();
    for (const Field& field : kFields) {
        // For the optional member both lambdas fit, and overload resolution prefers the
        // non-template one; integers, texts and flags go to the generic one.
        std::visit(Overloaded{
                       [&](std::optional<std::string> S::*m) {
                           json[field.key] = json_fields::nullable(server.*m);
                       },
                       [&](auto m) { json[field.key] = server.*m; },
                   },
                   field.member);
    }
    return json;
}

std::string toDebugString(const AdminVpnServer& server) {
    std::string text = "AdminVpnServer(";
    for (const Field& field : kFields) {
        // Comparing addresses finds the first row only because the loop binds by reference; a
        // copied row would have an address of its own.
        if (&field != &kFields.front()) {
            text += ", ";
        }
        text += field.name;
        text += ": ";
        // Texts go in without quotes or escaping, so an empty optional and the text "null" look
        // the same.
        std::visit(
            Overloaded{
                [&](std::int64_t S::*m) { text += std::to_string(server.*m); },
                [&](std::string S::*m) { text += server.*m; },
                [&](bool S::*m) { text += server.*m ? "true" : "false"; },
                [&](std::optional<std::string> S::*m) { text += (server.*m).value_or("null"); },
            },
            field.member);
    }
    return text + ")";
}

}  // namespace vorn
