/*
 * Reads and writes the two choices, each kept in its own place: the autostart entry through the
 * platform functions, the connect choice through the settings table over the store. No copy is
 * held here, so each load() asks both places again.
 */
#include "app/providers/desktop_settings.h"

#include <utility>

#include "app/platform/preferences_store.h"

namespace vorn {

DesktopSettings::DesktopSettings() : DesktopSettings(platform::PreferencesStore::shared()) {}

DesktopSettings::DesktopSettings(platform::PreferencesStore& store,
                                 std::filesystem::path autostartEntry,
                                 std::filesystem::path executable)
    : settings_(UserSettings::over(store)),
      autostartEntry_(std::move(autostartEntry)),
      executable_(std::move(executable)) {}

DesktopChoice DesktopSettings::load() const {
    return {startsAtLogin(), settings_->connectAtLogin.get()};
}

// The entry is handled first, so when that throws, the connect choice keeps its stored value.
void DesktopSettings::save(const DesktopChoice& choice) {
    setStartAtLogin(choice.startAtLogin);
    settings_->connectAtLogin.set(choice.connectAtLogin);
}

bool DesktopSettings::startsAtLogin() const {
    return platform::autostartEntryEnabled(autostartEntry_);
}

void DesktopSettings::setStartAtLogin(bool start) {
    if (start) {
        // Written every time: the entry then names the program that runs now.
        platform::writeAutostartEntry(autostartEntry_, executable_);
    } else {
        platform::removeAutostartEntry(autostartEntry_);
    }
}

}  // namespace vorn
