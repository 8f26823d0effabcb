#pragma once

// The service's answer to "may this device start on this server?", as both connection controls
// read it.
#include <cstdint>
#include <functional>
#include <string>

#include "app/core/task.h"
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

// Asks the service whether this device may start on the server with this id, and gives its
// answer as sent.
using AccessCheck = std::function<core::Task<Json>(std::int64_t serverId)>;

// The app's own check: the device's identifier, asked through a fresh ApiService.
core::Task<Json> askTheService(std::int64_t serverId);

// Refusals about the account's plan, which the subscription screen can mend.
bool shouldOpenSubscription(const std::string& reason);

}  // namespace vorn::ui
