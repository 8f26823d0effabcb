/*
 * Implements the map as a plain vector of entries searched from the front, which keeps insertion
 * order at the cost of linear lookups. Construction goes through set, so the rule of one entry per
 * key holds there too.
 */
#include "embedder/encodable_value.h"

#include <algorithm>

namespace embedder {

// A repeated key keeps its first place and takes the last value: a=1, b=2, a=3 gives a=3, b=2.
EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries) {
        set(key, value);
    }
}

void EncodableMap::set(std::string key, EncodableValue value) {
    auto existing = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.first == key; });
    if (existing != entries_.end()) {
        existing->second = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

const EncodableValue* EncodableMap::find(std::string_view key) const {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& entry) { return entry.first == key; });
    return found == entries_.end() ? nullptr : &found->second;
}

bool operator==(const EncodableMap& a, const EncodableMap& b) {
    // Order counts: equal entries in a different order make unequal maps.
    return a.entries_ == b.entries_;
}

std::optional<std::string> EncodableValue::text_at(std::string_view key) const {
    const auto* map = get_if<EncodableMap>();
    if (map == nullptr) {
        return std::nullopt;
    }
    const EncodableValue* value = map->find(key);
    // A missing key and a value of another type both give nullopt.
    if (value == nullptr || !value->is<std::string>()) {
        return std::nullopt;
    }
    return *value->get_if<std::string>();
}

}  // namespace embedder
