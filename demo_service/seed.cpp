/*
 * Turns the seed text into a Seed, or into a SeedError that says where the problem is. A table of
 * rules drives the work: each rule ties a JSON key to a Seed member and to the check for one
 * element. parseSeed refuses unknown keys first, then takes the arrays in table order, resolves
 * port names in the servers, checks the elements and moves the array into its member. The checks
 * discard the records they read, so the Seed keeps the JSON itself.
 */
#include "demo_service/seed.h"

#include <array>
#include <functional>
#include <set>
#include <utility>

#include "app/model/admin_audit_log.h"
#include "app/model/admin_device.h"
#include "app/model/admin_plan.h"
#include "app/model/admin_vpn_server.h"
#include "app/model/user.h"
#include "app/model/user_subscription.h"

namespace vorn::demo {
namespace {

// `target` is a pointer to a member, which lets one loop in parseSeed fill all the arrays of a
// Seed.
struct ArrayRule {
    const char* key;
    Json Seed::*target;
    std::function<void(const Json&)> check;
};

void checkUser(const Json& user) {
    (void)userFromJson(user);
    // These two keys are tested by hand because the sign-in lines and the demo need them as texts
    // in addition to what the user reader checks.
    for (const char* key : {"password", "code"}) {
        if (!user.contains(key) || !user[key].is_string()) {
            throw SeedError(std::string("\"") + key + "\" must be a text");
        }
    }
}

void resolvePortNames(Json& servers, const PortNames& ports) {
    for (Json& server : servers) {
        // Elements of the wrong shape are passed over here, since checkElement reports them later
        // together with their index.
        if (!server.is_object() || !server.contains("port") || !server["port"].is_string()) {
            continue;
        }
        const auto found = ports.find(server["port"].get<std::string>());
        if (found != ports.end()) {
            // With "$silent_port" mapped to 40123, the text becomes the number 40123. A name that
            // is not in the map stays a text and is left to the server check.
            server["port"] = found->second;
        }
    }
}

const std::array<ArrayRule, 6>& arrayRules() {
    static const std::array<ArrayRule, 6> rules{{
        {"users", &Seed::users, checkUser},
        {"servers", &Seed::servers, [](const Json& item) { (void)adminVpnServerFromJson(item); }},
        {"plans", &Seed::plans, [](const Json& item) { (void)adminPlanFromJson(item); }},
        {"devices", &Seed::devices, [](const Json& item) { (void)adminDeviceFromJson(item); }},
        {"audit_logs", &Seed::auditLogs,
         [](const Json& item) { (void)adminAuditLogFromJson(item); }},
        {"subscription_history", &Seed::subscriptionHistory,
         [](const Json& item) { (void)userSubscriptionFromJson(item); }},
    }};
    return rules;
}

// Records are found by "id", so two elements with one id would hide each other.
void checkElement(const ArrayRule& rule, const Json& item, std::set<std::int64_t>& ids) {
    if (!item.is_object()) {
        throw SeedError("must be an object");
    }
    try {
        rule.check(item);
    } catch (const SeedError&) {
        // Already worded as a seed error, so it passes unchanged; other exceptions are converted
        // below, so that parseSeed can catch one type and add the position.
        throw;
    } catch (const std::exception& error) {
        throw SeedError(error.what());
    }
    // insert() reports false in `second` when the id is already there: with ids 4, 7, 4 the third
    // element is refused. An element without an integer "id" is not counted.
    if (item.contains("id") && item["id"].is_number_integer() &&
        !ids.insert(item["id"].get<std::int64_t>()).second) {
        throw SeedError("\"id\" is used twice");
    }
}

}  // namespace

Seed parseSeed(std::string_view text, const PortNames& ports) {
    Json root;
    try {
        root = parseJson(text);
    } catch (const JsonSyntaxError& error) {
        throw SeedError(std::string("not JSON: ") + error.what());
    }
    if (!root.is_object()) {
        throw SeedError("the seed must be one JSON object");
    }
    for (const auto& [key, value] : root.items()) {
        bool known = false;
        for (const ArrayRule& rule : arrayRules()) {
            known = known || key == rule.key;
        }
        if (!known) {
            throw SeedError("\"" + key + "\" is not a seed array");
        }
    }
    Seed seed;
    for (const ArrayRule& rule : arrayRules()) {
        // Each array is required, though it may be empty.
        if (!root.contains(rule.key) || !root[rule.key].is_array()) {
            throw SeedError(std::string("\"") + rule.key + "\" must be an array");
        }
        Json items = root[rule.key];
        // Must happen before the checks, which would otherwise see the name instead of the number.
        if (rule.target == &Seed::servers) {
            resolvePortNames(items, ports);
        }
        // Fresh for each array, so a user and a plan may share an id.
        std::set<std::int64_t> ids;
        for (std::size_t index = 0; index < items.size(); ++index) {
            try {
                checkElement(rule, items[index], ids);
            } catch (const SeedError& error) {
                throw SeedError(std::string("\"") + rule.key + "\"[" + std::to_string(index) +
                                "]: " + error.what());
            }
        }
        seed.*rule.target = std::move(items);
    }
    return seed;
}

}  // namespace vorn::demo
