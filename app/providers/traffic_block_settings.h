#pragma once

// The user's choices about traffic while the tunnel is down, as the preferences store keeps
// them: whether the engine blocks everything but the VPN server while no tunnel runs, and
// whether that block lets the local network through. Both are on when nothing is stored.
#include <memory>

#include "app/providers/user_settings.h"

namespace vorn {

struct TrafficBlockChoice {
    bool blockTraffic = true;
    bool allowLocalNetwork = true;
};

class TrafficBlockSettings {
  public:
    // The app's own preferences store.
    TrafficBlockSettings();
    explicit TrafficBlockSettings(platform::PreferencesStore& store)
        : settings_(UserSettings::over(store)) {}

    // Absent keys, and values that are not booleans, read as on. A failure to read the store is
    // thrown.
    TrafficBlockChoice load() const;
    // Stores both keys; a failure of the store is thrown.
    void save(const TrafficBlockChoice& choice);

    // The table's entries behind the group, for controls bound to them.
    UserSettings& entries() const { return *settings_; }

  private:
    std::shared_ptr<UserSettings> settings_;
};

}  // namespace vorn
