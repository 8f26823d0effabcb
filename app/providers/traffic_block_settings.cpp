#include "app/providers/traffic_block_settings.h"

#include "app/platform/preferences_store.h"

namespace vorn {
namespace {

// A hand-edited value of another kind falls back to the default: on, the safe side.
bool storedOr(const platform::PreferencesStore& store, std::string_view key, bool fallback) {
    try {
        return store.getBool(key).value_or(fallback);
    } catch (const platform::PreferenceTypeError&) {
        return fallback;
    }
}

}  // namespace

TrafficBlockSettings::TrafficBlockSettings()
    : TrafficBlockSettings(platform::PreferencesStore::shared()) {}

TrafficBlockChoice TrafficBlockSettings::load() const {
    const TrafficBlockChoice defaults;
    return {storedOr(store_, kBlockTrafficKey, defaults.blockTraffic),
            storedOr(store_, kAllowLocalNetworkKey, defaults.allowLocalNetwork)};
}

void TrafficBlockSettings::save(const TrafficBlockChoice& choice) {
    store_.setBool(kBlockTrafficKey, choice.blockTraffic);
    store_.setBool(kAllowLocalNetworkKey, choice.allowLocalNetwork);
}

}  // namespace vorn
