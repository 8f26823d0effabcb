#pragma once

// The service's answer to "may this device start on this server?", as both connection controls
// read it.
#include <string>

#include "app/model/json.h"

namespace vorn::ui {

struct AccessReply {
    // Only a boolean true allows the start; a missing or differently typed value refuses.
    bool canStart = false;
    std::string reason;
    // Empty when the service sent none.
    std::string message;

    static AccessReply read(const Json& reply);
};

// Refusals about the account's plan, which the subscription screen can mend.
bool shouldOpenSubscription(const std::string& reason);

}  // namespace vorn::ui
