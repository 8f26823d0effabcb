#pragma once

// Where the VPN client id (the VLESS user id of the Xray configuration) comes from. The first
// source that gives a non-empty id wins: the id issued to this device at registration, the same
// after running the registration now, the id stored for the signed-in user, the current
// account's uuid, and last the selected server's uuid. It only reads; the ids are stored by the
// registration and by the sign-in.
#include <functional>
#include <optional>
#include <string>

#include "app/core/task.h"
#include "app/model/user.h"
#include "app/model/vpn_server.h"
#include "app/platform/preferences_store.h"

namespace vorn {

class VpnClientIdResolver {
  public:
    using RegisterDevice = std::function<core::Task<void>()>;

    // `preferences` must outlive this object.
    VpnClientIdResolver(platform::PreferencesStore& preferences, RegisterDevice registerDevice);

    // The id, or nullopt when no source gives one. A registration that fails is logged and
    // skipped; a preferences store that fails (an entry that holds no text) fails the call.
    core::Task<std::optional<std::string>> resolve(std::optional<User> currentUser,
                                                   std::optional<VpnServer> selectedServer);

  private:
    // A stored id, unscrambled; "" when absent or unreadable.
    std::string _readClientId(const char* key) const;

    platform::PreferencesStore& preferences_;
    RegisterDevice registerDevice_;
};

}  // namespace vorn
