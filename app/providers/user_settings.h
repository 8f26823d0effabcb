#pragma once

// The user's settings, one table for all of them: every entry names its key in the preferences
// store, its type, its value while nothing is stored, whether its value is the user's private
// business, which no log line shows, and what a hand-edited value of another kind does.
// `UserSettings` gives each entry a typed accessor with a change signal; the groups the settings
// page shows
// (`TrafficBlockSettings`, `DesktopSettings`, `AppsFilterSettings`) and the session controller
// read and write through it.
//
//   key                           type          default   sensitive  another kind
//   block_traffic_when_vpn_drops  bool          on        no         reads as the default
//   allow_local_network           bool          on        no         reads as the default
//   connect_at_login              bool          off       no         reads as the default
//   apps_filter_mode              mode (text)   allow     no         is refused
//   selected_apps                 text list     empty     yes        is refused
//
// The switches fall back to their safe side. The filter's values are refused instead: the page
// that shows them stays unfinished rather than offering to save defaults over a hand edit.
// The list is sensitive because it names the user's programs.
//
// Start at login is no entry: the desktop's own autostart entry keeps it (desktop_settings.h).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/signal.h"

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

enum class OtherKind {
    readsAsDefault,
    // Reading throws platform::PreferenceTypeError.
    refused,
};

template <class T>
struct SettingEntry {
    std::string_view key;
    T fallback;
    bool sensitive = false;
    OtherKind otherKind = OtherKind::readsAsDefault;
};

inline const SettingEntry<bool> kBlockTrafficSetting{"block_traffic_when_vpn_drops", true};
inline const SettingEntry<bool> kAllowLocalNetworkSetting{"allow_local_network", true};
inline const SettingEntry<bool> kConnectAtLoginSetting{"connect_at_login", false};
inline const SettingEntry<AppsFilterMode> kAppsFilterModeSetting{
    "apps_filter_mode", AppsFilterMode::allow, false, OtherKind::refused};
inline const SettingEntry<std::vector<std::string>> kSelectedAppsSetting{
    "selected_apps", {}, true, OtherKind::refused};

// One entry over one store. An absent key reads as the default, a value of another kind as the
// entry says; a failure to read the file itself is thrown. Writing always stores the key;
// listeners hear of a write that changed the value, once, after it is stored.
template <class T>
class Setting {
  public:
    Setting(platform::PreferencesStore& store, const SettingEntry<T>& entry)
        : store_(store), entry_(entry) {}
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    const SettingEntry<T>& entry() const { return entry_; }
    T get() const;
    // A failure of the store is thrown and nobody is told of a change.
    void set(const T& value);
    [[nodiscard]] core::Subscription onChange(std::function<void(const T&)> listener) {
        return changed_.subscribe(std::move(listener));
    }
    // What a log line says about `value`: the value itself, or only that it is hidden.
    std::string logged(const T& value) const;

  private:
    platform::PreferencesStore& store_;
    const SettingEntry<T>& entry_;
    core::Signal<const T&> changed_;
};

class UserSettings {
  public:
    explicit UserSettings(platform::PreferencesStore& store);
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    // Over the user's own preferences file; its signals are the ones the whole app hears.
    static UserSettings& shared();
    // `shared()` for the shared store; for any other store (tests) a table of its own.
    static std::shared_ptr<UserSettings> over(platform::PreferencesStore& store);

    platform::PreferencesStore& store() { return store_; }

    Setting<bool> blockTraffic;
    Setting<bool> allowLocalNetwork;
    Setting<bool> connectAtLogin;
    Setting<AppsFilterMode> appsFilterMode;
    Setting<std::vector<std::string>> selectedApps;

  private:
    platform::PreferencesStore& store_;
};

}  // namespace vorn
