/*
 * Converts typed settings to and from entries of the preferences store. Overloads of stored, store
 * and shown handle the value types, and Setting picks among them by its T. Reading falls back to
 * the entry's default where the entry allows it; writing stores first, then logs and signals a
 * real change.
 */
#include "app/providers/user_settings.h"

#include <optional>
#include <utility>

#include "app/core/task_scope.h"
#include "app/platform/preferences_store.h"
#include "app/utils/app_logger.h"

namespace vorn {
namespace {

using platform::PreferencesStore;
using Texts = std::vector<std::string>;

// The unnamed pointer is never read. Its type selects the overload, which a return type alone
// cannot do.
std::optional<bool> stored(const PreferencesStore& store, std::string_view key, const bool*) {
    return store.getBool(key);
}

std::optional<Texts> stored(const PreferencesStore& store, std::string_view key, const Texts*) {
    return store.getStringList(key);
}

// Only "disallow" turns the filter around: any other stored text reads as the default, so a
// hand-edited value never leaves the page with neither choice marked.
std::optional<AppsFilterMode> stored(const PreferencesStore& store, std::string_view key,
                                     const AppsFilterMode*) {
    auto text = store.getString(key);
    if (!text) {
        return std::nullopt;
    }
    return *text == "disallow" ? AppsFilterMode::disallow : AppsFilterMode::allow;
}

void store(PreferencesStore& store, std::string_view key, bool value) {
    store.setBool(key, value);
}

void store(PreferencesStore& store, std::string_view key, const Texts& value) {
    store.setStringList(key, value);
}

void store(PreferencesStore& store, std::string_view key, AppsFilterMode value) {
    store.setString(key, value == AppsFilterMode::disallow ? "disallow" : "allow");
}

std::string shown(bool value) {
    return value ? "on" : "off";
}

std::string shown(AppsFilterMode value) {
    return value == AppsFilterMode::disallow ? "disallow" : "allow";
}

std::string shown(const Texts& value) {
    std::string text = "[";
    for (const std::string& element : value) {
        // The separator goes in once something follows the bracket: a and b give [a, b], and an
        // empty list gives [].
        text += (text.size() > 1 ? ", " : "") + element;
    }
    return text + "]";
}

}  // namespace

template <class T>
T Setting<T>::get() const {
    try {
        return stored(store_, entry_.key, static_cast<const T*>(nullptr)).value_or(entry_.fallback);
    } catch (const platform::PreferenceTypeError&) {
        if (entry_.otherKind == OtherKind::refused) {
            throw;
        }
        return entry_.fallback;
    }
}

template <class T>
void Setting<T>::set(const T& value) {
    std::optional<T> before;
    try {
        // Read before the write so that old and new can be compared. Storing the default over an
        // absent key therefore writes the key but signals nothing. After a refused value, before
        // stays empty and equals no value, so the write is announced.
        before = get();
    } catch (const platform::PreferenceTypeError&) {
        // A refused value is replaced like any other.
    }
    store(store_, entry_.key, value);
    if (before == value) {
        return;
    }
    // Spawned because set is no coroutine and cannot await the log.
    core::spawn(AppLogger::log("Setting " + std::string(entry_.key) + " is now " + logged(value)));
    changed_.emit(value);
}

template <class T>
std::string Setting<T>::logged(const T& value) const {
    return entry_.sensitive ? std::string("(hidden)") : shown(value);
}

// The member templates are defined in this file, so a new value type needs a line here as well as
// its own overloads above.
template class Setting<bool>;
template class Setting<AppsFilterMode>;
template class Setting<Texts>;

UserSettings::UserSettings(PreferencesStore& store)
    : blockTraffic(store, kBlockTrafficSetting),
      allowLocalNetwork(store, kAllowLocalNetworkSetting),
      connectAtLogin(store, kConnectAtLoginSetting),
      appsFilterMode(store, kAppsFilterModeSetting),
      selectedApps(store, kSelectedAppsSetting),
      store_(store) {}

UserSettings& UserSettings::shared() {
    static UserSettings settings(PreferencesStore::shared());
    return settings;
}

std::shared_ptr<UserSettings> UserSettings::over(PreferencesStore& store) {
    if (&store == &PreferencesStore::shared()) {
        // The deleter does nothing because the table is a static object that the returned pointer
        // must not destroy.
        return std::shared_ptr<UserSettings>(&shared(), [](UserSettings*) {});
    }
    return std::make_shared<UserSettings>(store);
}

}  // namespace vorn
