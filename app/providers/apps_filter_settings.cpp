#include "app/providers/apps_filter_settings.h"

#include <algorithm>

#include "app/core/text.h"
#include "app/platform/preferences_store.h"

namespace vorn {

std::string_view appsFilterModeText(AppsFilterMode mode) {
    return mode == AppsFilterMode::disallow ? "disallow" : "allow";
}

AppsFilterSettings::AppsFilterSettings()
    : AppsFilterSettings(platform::PreferencesStore::shared()) {}

SelectedApps::SelectedApps(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) {
            entries_.push_back(entry);
        }
    }
}

bool SelectedApps::add(std::string_view input) {
    std::string entry = core::trimmedText(input);
    if (entry.empty() || std::find(entries_.begin(), entries_.end(), entry) != entries_.end()) {
        return false;
    }
    entries_.push_back(std::move(entry));
    return true;
}

void SelectedApps::remove(const std::string& entry) {
    std::erase(entries_, entry);
}

AppsFilterChoice AppsFilterSettings::load() const {
    AppsFilterChoice choice;
    // Only "disallow" turns the filter around: any other stored text reads as the default, so a
    // hand-edited value never leaves the page with neither choice marked.
    if (store_.getString(kAppsFilterModeKey) == appsFilterModeText(AppsFilterMode::disallow)) {
        choice.mode = AppsFilterMode::disallow;
    }
    choice.apps =
        SelectedApps(store_.getStringList(kSelectedAppsKey).value_or(std::vector<std::string>{}));
    return choice;
}

void AppsFilterSettings::save(const AppsFilterChoice& choice) {
    store_.setString(kAppsFilterModeKey, appsFilterModeText(choice.mode));
    store_.setStringList(kSelectedAppsKey, choice.apps.entries());
}

}  // namespace vorn
