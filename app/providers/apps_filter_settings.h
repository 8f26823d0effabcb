#pragma once

// The application filter as the preferences store keeps it: a mode and an ordered list of
// executable paths or process names. The choice is only recorded here: the tunnel carries all
// traffic whatever it says.
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {
class PreferencesStore;
}  // namespace vorn::platform

namespace vorn {

enum class AppsFilterMode {
    // Only the listed applications.
    allow,
    // Everything but the listed applications.
    disallow,
};

inline constexpr std::string_view kAppsFilterModeKey = "apps_filter_mode";
inline constexpr std::string_view kSelectedAppsKey = "selected_apps";

// The stored text of a mode.
std::string_view appsFilterModeText(AppsFilterMode mode);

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
    explicit AppsFilterSettings(platform::PreferencesStore& store) : store_(store) {}

    // Absent keys give "allow" and an empty list. A failure of the store is thrown.
    AppsFilterChoice load() const;
    // Stores both keys; a failure of the store is thrown.
    void save(const AppsFilterChoice& choice);

  private:
    platform::PreferencesStore& store_;
};

}  // namespace vorn
