/*
 * Translates between the two stored preference values and an AppsFilterChoice, with SelectedApps
 * dropping repeats both when a list is read and when an entry is added.
 */
#include "app/providers/apps_filter_settings.h"

#include <algorithm>

#include "app/core/text.h"
#include "app/platform/preferences_store.h"

namespace vorn {

AppsFilterSettings::AppsFilterSettings()
    : AppsFilterSettings(platform::PreferencesStore::shared()) {}

SelectedApps::SelectedApps(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        // The search before each append keeps the first-seen order: a, b, a gives a, b. Stored
        // texts are compared exactly and not trimmed here.
        if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) {
            entries_.push_back(entry);
        }
    }
}

bool SelectedApps::add(std::string_view input) {
    // Trimming comes before the search, so " a " is recognised as a listed "a".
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
    return {settings_->appsFilterMode.get(), SelectedApps(settings_->selectedApps.get())};
}

void AppsFilterSettings::save(const AppsFilterChoice& choice) {
    settings_->appsFilterMode.set(choice.mode);
    settings_->selectedApps.set(choice.apps.entries());
}

}  // namespace vorn
