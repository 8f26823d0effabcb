#include "app/providers/desktop_settings.h"

#include <utility>

#include "app/platform/preferences_store.h"

namespace vorn {

DesktopSettings::DesktopSettings() : DesktopSettings(platform::PreferencesStore::shared()) {}

DesktopSettings::DesktopSettings(platform::PreferencesStore& store,
                                 std::filesystem::path autostartEntry,
                                 std::filesystem::path executable)
    : store_(store),
      autostartEntry_(std::move(autostartEntry)),
      executable_(std::move(executable)) {}

DesktopChoice DesktopSettings::load() const {
    bool connect = false;
    try {
        connect = store_.getBool(kConnectAtLoginKey).value_or(false);
    } catch (const platform::PreferenceTypeError&) {
        // Off, the side that never starts a connection unasked.
    }
    return {platform::autostartEntryEnabled(autostartEntry_), connect};
}

void DesktopSettings::save(const DesktopChoice& choice) {
    if (choice.startAtLogin) {
        // Written every time: the entry then names the program that runs now.
        platform::writeAutostartEntry(autostartEntry_, executable_);
    } else {
        platform::removeAutostartEntry(autostartEntry_);
    }
    store_.setBool(kConnectAtLoginKey, choice.connectAtLogin);
}

}  // namespace vorn
