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
    return {platform::autostartEntryEnabled(autostartEntry_), settings_->connectAtLogin.get()};
}

void DesktopSettings::save(const DesktopChoice& choice) {
    if (choice.startAtLogin) {
        // Written every time: the entry then names the program that runs now.
        platform::writeAutostartEntry(autostartEntry_, executable_);
    } else {
        platform::removeAutostartEntry(autostartEntry_);
    }
    settings_->connectAtLogin.set(choice.connectAtLogin);
}

}  // namespace vorn
