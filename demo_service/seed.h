#pragma once

// The demo service's starting data: one JSON object with six arrays, each element in the
// service's own record shape, checked with the app's own record readers so that a seed the app
// could not read is refused before anything is served.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/model/json.h"

namespace vorn::demo {

struct Seed {
    Json users = Json::array();                // `User` keys, plus "password" and "code"
    Json servers = Json::array();              // `AdminVpnServer` keys
    Json plans = Json::array();                // `AdminPlan` keys
    Json devices = Json::array();              // `AdminDevice` keys
    Json auditLogs = Json::array();            // `AdminAuditLog` keys
    Json subscriptionHistory = Json::array();  // `UserSubscription` keys
};

// The message names the array and the element at fault, e.g. `"servers"[2]: ...`.
class SeedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A server "port" given as one of these names (e.g. "$service_port") is replaced by its number
// before the seed is checked, so a seed can point servers at ports chosen at start-up.
using PortNames = std::map<std::string, std::uint16_t, std::less<>>;

// Throws SeedError.
Seed parseSeed(std::string_view text, const PortNames& ports);

// The seed built into the program (a demo user and a demo administrator, three loopback servers,
// a free and a paid plan).
std::string_view defaultSeedText();

}  // namespace vorn::demo
