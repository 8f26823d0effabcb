/*
 * Keeps one messenger for the whole process in a function-local static, which setAppMessenger
 * replaces and appMessenger hands out by value.
 */
#include "app/platform/app_messenger.h"

#include <optional>
#include <utility>

namespace vorn::platform {
namespace {

std::optional<embedder::Messenger>& messengerInForce() {
    static std::optional<embedder::Messenger> messenger;
    return messenger;
}

}  // namespace

void setAppMessenger(embedder::Messenger messenger) {
    messengerInForce() = std::move(messenger);
}

embedder::Messenger appMessenger() {
    auto& messenger = messengerInForce();
    if (!messenger) {
        // The default messenger is stored, so later calls hand out the same one until
        // setAppMessenger replaces it.
        messenger.emplace();
    }
    return *messenger;
}

}  // namespace vorn::platform
