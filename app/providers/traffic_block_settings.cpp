/*
 * Reads and writes the two traffic block switches as one value through the settings table, where
 * each switch that changes is logged and signalled separately.
 */
#include "app/providers/traffic_block_settings.h"

#include "app/platform/preferences_store.h"

namespace vorn {

TrafficBlockSettings::TrafficBlockSettings()
    : TrafficBlockSettings(platform::PreferencesStore::shared()) {}

TrafficBlockChoice TrafficBlockSettings::load() const {
    return {settings_->blockTraffic.get(), settings_->allowLocalNetwork.get()};
}

void TrafficBlockSettings::save(const TrafficBlockChoice& choice) {
    settings_->blockTraffic.set(choice.blockTraffic);
    settings_->allowLocalNetwork.set(choice.allowLocalNetwork);
}

}  // namespace vorn
