// Tests the server record by feeding JSON texts to its reader (one table of reading rules), by
// writing and reading back, and by checking the values derived from a record (badge, selectable,
// usage fraction) and that servers compare by id alone.
#include "app/model/vpn_server.h"

#include <gtest/gtest.h>

#include "tests/unit/model/read_table.h"

namespace vorn {
namespace {

using testing::expectRows;
using testing::keysOf;

// The first row names all 22 keys and so pins the default of each field missing from the input.
// The other rows name just the key they are about, since expectRows compares no key that the
// expected object leaves out.
TEST(VpnServerReading, FollowsTheFieldRules) {
    // Integers follow two rules. Id and port accept digits as text, and what they can't use, such
    // as "twelve" or 443.0, becomes 0; latency takes an integer or null and fails on text or a
    // real. The traffic row holds 2^64 - 1, above the signed 64-bit maximum of 2^63 - 1, and must
    // give 0 rather than wrap to -1. Available is true just for true and for a number equal to 1.
    expectRows(
        {
            {"id text and port number", R"({"id": "12", "port": 443})",
             R"({"id": 12, "name": "", "host": "", "port": 443, "type": "", "cert_domain": "",
                 "fingerprint": "", "public_key": "", "short_id": "", "country": "", "flag": "",
                 "latency": 0, "server_Payment_type": "", "traffic_used": 0, "traffic_limit": 0,
                 "available": false, "sni": "", "uuid": "", "ptype": "", "security": "",
                 "flow": "", "encryption": ""})"},
            {"port text", R"({"port": "443"})", R"({"port": 443})"},
            {"port real gives 0", R"({"port": 443.0})", R"({"port": 0})"},
            {"port fraction gives 0", R"({"port": 5.5})", R"({"port": 0})"},
            {"id word gives 0", R"({"id": "twelve"})", R"({"id": 0})"},
            {"id null gives 0", R"({"id": null})", R"({"id": 0})"},
            {"traffic beyond 64 bits gives 0", R"({"traffic_used": 18446744073709551615})",
             R"({"traffic_used": 0})"},
            {"available number 1", R"({"available": 1})", R"({"available": true})"},
            {"available real 1.0", R"({"available": 1.0})", R"({"available": true})"},
            {"available number 2", R"({"available": 2})", R"({"available": false})"},
            {"available text 1", R"({"available": "1"})", R"({"available": false})"},
            {"available text true", R"({"available": "true"})", R"({"available": false})"},
            {"available true", R"({"available": true})", R"({"available": true})"},
            {"available missing", R"({"id": 1})", R"({"available": false})"},
            {"latency number", R"({"latency": 35})", R"({"latency": 35})"},
            {"latency null gives 0", R"({"latency": null})", R"({"latency": 0})"},
            {"latency text fails", R"({"latency": "35"})", nullptr},
            {"latency real fails", R"({"latency": 35.0})", nullptr},
            {"texts in text form", R"({"name": 7, "flag": "🇩🇪", "host": null})",
             R"({"name": "7", "flag": "🇩🇪", "host": ""})"},
            {"not an object fails", R"([1, 2])", nullptr},
        },
        vpnServerFromJson, [](const VpnServer& server) { return toJson(server); });
}

TEST(VpnServerWriting, WritesAllKeysInOrderAndReadsBackTheSameValues) {
    const VpnServer server = vpnServerFromJson(Json::parse(R"({
        "id": 4, "name": "Frankfurt", "host": "192.0.2.10", "port": 8443, "type": "tcp",
        "cert_domain": "example.org", "fingerprint": "chrome", "public_key": "pk",
        "short_id": "ab", "country": "Germany", "flag": "🇩🇪", "latency": 9999,
        "server_Payment_type": "paid", "traffic_used": 10, "traffic_limit": 20,
        "available": true, "sni": "sni.example.org", "uuid": "id-1", "ptype": "vless",
        "security": "reality", "flow": "xtls-rprx-vision", "encryption": "none"})"));
    const Json written = toJson(server);
    // The adjacent literals join into one text, so each piece but the last ends with the blank
    // that keysOf puts between keys. Renaming, moving or dropping a key breaks this check.
    EXPECT_EQ(keysOf(written),
              "id name host port type cert_domain fingerprint public_key short_id country flag "
              "latency server_Payment_type traffic_used traffic_limit available sni uuid ptype "
              "security flow encryption");
    // Compares JSON texts and not the records, because servers are equal as soon as their ids
    // match and a changed host or port would go unnoticed.
    EXPECT_EQ(toJson(vpnServerFromJson(written)).dump(), written.dump());
}

TEST(VpnServerIdentity, ComparesByIdOnly) {
    // The nested braces build a JSON object, since each inner pair starts with a text key. The
    // fields left out take the reader's defaults.
    const VpnServer a = vpnServerFromJson(Json{{"id", 1}, {"name", "A"}});
    const VpnServer renamed = vpnServerFromJson(Json{{"id", 1}, {"name", "B"}, {"port", 1}});
    const VpnServer other = vpnServerFromJson(Json{{"id", 2}, {"name", "A"}});
    // Same id with another name and port is equal; below, the same name with another id is not.
    // Code that must notice a changed field can't rely on == for it.
    EXPECT_EQ(a, renamed);
    EXPECT_NE(a, other);
}

TEST(VpnServerDerivedValues, BadgeAndSelectableFollowPaymentTypeAndAvailability) {
    struct Row {
        const char* paymentType;
        bool available;
        ServerBadge badge;
        bool selectable;
    };
    // The payment type is compared with its case: "paid" gives open or locked depending on
    // availability, while "Paid", "" and "free" all give a free badge. Of these rows, just the
    // locked one can't be selected, so a free server stays selectable even when available is
    // false.
    for (const Row& row : {
             Row{"paid", true, ServerBadge::open, true},
             Row{"paid", false, ServerBadge::locked, false},
             Row{"Paid", false, ServerBadge::free, true},
             Row{"", false, ServerBadge::free, true},
             Row{"free", true, ServerBadge::free, true},
         }) {
        SCOPED_TRACE(std::string(row.paymentType) + (row.available ? " available" : " locked"));
        VpnServer server;
        server.serverPaymentType = row.paymentType;
        server.available = row.available;
        EXPECT_EQ(badgeOf(server), row.badge);
        EXPECT_EQ(isSelectable(server), row.selectable);
    }
}

TEST(VpnServerDerivedValues, UsageFractionIsClampedAndZeroWithoutLimit) {
    struct Row {
        std::int64_t used;
        std::int64_t limit;
        double fraction;
    };
    // The quotient is held between 0 and 1: 150/100 = 1.5 becomes 1.0 and -5/100 = -0.05 becomes
    // 0.0. A limit of 0 or below gives 0.0, which also avoids dividing by zero. The 50/100 row
    // needs a floating-point division, as an integer one would give 0.
    for (const Row& row : {
             Row{500, 0, 0.0},
             Row{50, 100, 0.5},
             Row{150, 100, 1.0},
             Row{-5, 100, 0.0},
             Row{5, -1, 0.0},
         }) {
        // These rows carry no name, so the two numbers label a failure, as in "150/100".
        SCOPED_TRACE(std::to_string(row.used) + "/" + std::to_string(row.limit));
        VpnServer server;
        server.trafficUsed = row.used;
        server.trafficLimit = row.limit;
        EXPECT_DOUBLE_EQ(usageFraction(server), row.fraction);
    }
}

}  // namespace
}  // namespace vorn
