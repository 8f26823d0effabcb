// The value type that crosses the method channels: null, bool, int64, double, text, list, and map
// with text keys that keeps insertion order (the codec writes entries in that order).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace embedder {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;

// Text-keyed map in insertion order. A key appears at most once; setting an existing key replaces
// its value in place, so the order stays the order in which keys first appeared.
class EncodableMap {
  public:
    using Entry = std::pair<std::string, EncodableValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    EncodableMap() = default;
    EncodableMap(std::initializer_list<Entry> entries);

    void set(std::string key, EncodableValue value);
    const EncodableValue* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Defined below EncodableValue: an entry is a complete type only from there on.
    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;

    friend bool operator==(const EncodableMap& a, const EncodableMap& b);

  private:
    std::vector<Entry> entries_;
};

using EncodableVariant = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                                      EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
  public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    // Without these a string literal would become a bool and an int would be ambiguous.
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}
    EncodableValue(int number) : EncodableVariant(std::int64_t{number}) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(*this); }

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(*this);
    }

    // Null when the value holds another type.
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(static_cast<const EncodableVariant*>(this));
    }

    // The text under `key` when this is a map holding a text there.
    std::optional<std::string> text_at(std::string_view key) const;

    friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
        return static_cast<const EncodableVariant&>(a) == static_cast<const EncodableVariant&>(b);
    }
};

inline std::size_t EncodableMap::size() const {
    return entries_.size();
}
inline bool EncodableMap::empty() const {
    return entries_.empty();
}
inline EncodableMap::const_iterator EncodableMap::begin() const {
    return entries_.begin();
}
inline EncodableMap::const_iterator EncodableMap::end() const {
    return entries_.end();
}

}  // namespace embedder
