#pragma once

// The service's answer to "may this device start on this server?" (a POST of the device's
// identifier and the server's id), read as the connection flow uses it.
#include <string>
#include <string_view>

#include "app/model/json.h"

namespace vorn {

struct AccessReply {
    // Only a boolean true allows the start; a missing or differently typed value refuses.
    bool canStart = false;
    // A machine reason; empty when the service sent none.
    std::string reason;
    // For the user; empty when the service sent none.
    std::string message;

    static AccessReply read(const Json& reply);
};

// Refusals about the account's plan, which the subscription screen can mend.
bool isPlanReason(std::string_view reason);

}  // namespace vorn
