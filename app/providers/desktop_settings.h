#pragma once

// The user's choices about the desktop session, both off until the user turns them on: start the
// program at login (in its status icon), kept as the desktop's own autostart entry, so that the
// desktop's session settings and this switch agree; and connect at login, kept in the
// preferences store.
#include <filesystem>
#include <memory>

#include "app/platform/autostart_entry.h"
#include "app/providers/user_settings.h"

namespace vorn {

struct DesktopChoice {
    bool startAtLogin = false;
    bool connectAtLogin = false;

    bool operator==(const DesktopChoice&) const = default;
};

class DesktopSettings {
  public:
    // The app's own preferences store, this program's autostart entry.
    DesktopSettings();
    // The autostart entry starts `executable`.
    explicit DesktopSettings(platform::PreferencesStore& store,
                             std::filesystem::path autostartEntry = platform::autostartEntryPath(),
                             std::filesystem::path executable = platform::currentExecutable());

    // A value of another kind than a boolean reads as off. A failure to read the store is thrown.
    DesktopChoice load() const;
    // Writes or removes the autostart entry and stores the connect choice; a failure is thrown.
    void save(const DesktopChoice& choice);
    // The autostart entry alone, which the table does not hold.
    bool startsAtLogin() const;
    void setStartAtLogin(bool start);

    // The table's entries behind the group, for controls bound to them.
    UserSettings& entries() const { return *settings_; }

  private:
    std::shared_ptr<UserSettings> settings_;
    std::filesystem::path autostartEntry_;
    std::filesystem::path executable_;
};

}  // namespace vorn
