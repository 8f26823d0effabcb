/*
 * Lays a pending pick over the controller's selected server: reads prefer the pick, a controller
 * change to another id drops it, and commit hands it over and clears it.
 */
#include "app/providers/server_choice.h"

#include <utility>

#include "app/core/task_scope.h"
#include "app/providers/vpn_provider.h"

namespace vorn {

ServerChoice::ServerChoice(VpnProvider& vpn)
    : vpn_(vpn), controllerServerId_(idOf(vpn.selectedServer())) {
    vpnChanges_ = vpn_.addListener([this] {
        const std::optional<std::int64_t> now = idOf(vpn_.selectedServer());
        // A notification that leaves the id as it was keeps the pick: with 7 seen last, a pending
        // 9 survives another 7 and is dropped by an 8.
        if (now != controllerServerId_) {
            controllerServerId_ = now;
            pending_.reset();
        }
    });
}

std::optional<std::int64_t> ServerChoice::idOf(const std::optional<VpnServer>& server) {
    return server ? std::optional(server->id) : std::nullopt;
}

const std::optional<VpnServer>& ServerChoice::selected() const {
    return pending_ ? pending_ : vpn_.selectedServer();
}

bool ServerChoice::changed() const {
    return pending_ && idOf(pending_) != idOf(vpn_.selectedServer());
}

void ServerChoice::choose(VpnServer server) {
    pending_ = std::move(server);
}

void ServerChoice::chooseFirstIfNone(const std::vector<VpnServer>& servers) {
    if (!selected() && !servers.empty()) {
        pending_ = servers.front();
    }
}

void ServerChoice::commit(std::optional<User> user) {
    // Past this check pending_ holds a server, which the dereference below relies on; a pick with
    // the controller's own id starts nothing.
    if (!changed()) {
        return;
    }
    // Connected as the connection controls show it: a session still starting or already ending
    // is not moved to the new server.
    const bool running = vpn_.state() == VpnViewState::connected;
    core::spawn(vpn_.updateServer(std::move(user), *pending_, running));
    pending_.reset();
}

}  // namespace vorn
