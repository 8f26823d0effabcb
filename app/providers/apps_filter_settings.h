#pragma once

// The application filter as the preferences store keeps it: a mode and an ordered list of
// executable paths or process names. The choice is only recorded here: the tunnel carries all
// traffic whatever it says.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/providers/user_settings.h"

namespace vorn {

// An ordered set of entries: insertion order, no duplicates.
class SelectedApps {
  public:
    SelectedApps() = default;
    // Repeats collapse onto their first place.
    explicit SelectedApps(const std::vector<std::string>& entries);

    // `input` without its surrounding white space; nothing happens when that is empty or
    // already listed. True when an entry was added.
    bool add(std::string_view input);
    void remove(const std::string& entry);
    const std::vector<std::string>& entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;
};

struct AppsFilterChoice {
    AppsFilterMode mode = AppsFilterMode::allow;
    SelectedApps apps;
};

// Reads and writes the choice. The entries are kept as plain texts: nothing here runs them,
// resolves them as paths or puts them into a command.
class AppsFilterSettings {
  public:
    // The app's own preferences store.
    AppsFilterSettings();
    explicit AppsFilterSettings(platform::PreferencesStore& store)
        : settings_(UserSettings::over(store)) {}

    // Absent keys give "allow" and an empty list. A failure of the store is thrown.
    AppsFilterChoice load() const;
    // Stores both keys; a failure of the store is thrown.
    void save(const AppsFilterChoice& choice);

  private:
    std::shared_ptr<UserSettings> settings_;
};

}  // namespace vorn
