#include "app/utils/security_key.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "app/core/text.h"

#ifndef VORN_SCRAMBLING_KEY
#error "VORN_SCRAMBLING_KEY comes from the build: the CMake cache variable of that name"
#endif

namespace vorn {

namespace {

constexpr std::string_view kPrefix = "ENC1:";
constexpr std::string_view kBuiltInKey = VORN_SCRAMBLING_KEY;
static_assert(kBuiltInKey.size() == 37, "the scrambling key has 37 characters");

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};

// GLib's decoder skips characters outside the alphabet, so a damaged value would decode to
// something else instead of failing; check the standard padded form first.
bool isPaddedBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    const std::size_t body = text.find_last_not_of('=') + 1;
    if (text.size() - body > 2) {
        return false;
    }
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(body),
                       [](char c) { return g_ascii_isalnum(c) || c == '+' || c == '/'; });
}

// g_utf8_validate stops at a NUL byte, but U+0000 is a valid character of a stored text.
bool isUtf8(std::string_view bytes) {
    while (true) {
        const gchar* end = nullptr;
        if (g_utf8_validate_len(bytes.data(), bytes.size(), &end)) {
            return true;
        }
        if (*end != '\0') {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(end - bytes.data()) + 1);
    }
}

// None of the values the app scrambles (identifiers, sources, states, compact JSON) holds a
// control character, while a value unscrambled with another key often does. The format has no
// check value, so garbage that happens to be printable cannot be told from a value.
bool isStoredText(std::string_view text) {
    for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        if (g_unichar_iscntrl(g_utf8_get_char(at))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view SecurityKey::builtInKey() {
    return kBuiltInKey;
}

SecurityKey::SecurityKey(std::string_view key) : key_(key) {
    if (key_.empty()) {
        throw std::invalid_argument("The scrambling key must not be empty.");
    }
}

std::string SecurityKey::scramble(std::string bytes) const {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ key_[i % key_.size()]);
    }
    return bytes;
}

std::string SecurityKey::encodeWithKey(std::string_view value) const {
    if (value.empty()) {
        return std::string(kPrefix);
    }
    const std::string bytes = scramble(std::string(value));
    const std::unique_ptr<gchar, GFree> base64(
        g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return std::string(kPrefix) + base64.get();
}

std::string SecurityKey::decodeWithKey(std::string_view stored) const {
    if (stored.empty()) {
        return {};
    }
    if (!stored.starts_with(kPrefix)) {
        throw ScrambledValueError("The stored value is not encoded.");
    }
    const std::string payload(stored.substr(kPrefix.size()));
    if (payload.empty()) {
        return {};
    }
    if (!isPaddedBase64(payload)) {
        throw ScrambledValueError("The stored value is not valid Base64.");
    }
    gsize length = 0;
    const std::unique_ptr<guchar, GFree> raw(g_base64_decode(payload.c_str(), &length));
    std::string plain = scramble(std::string(reinterpret_cast<const char*>(raw.get()), length));
    if (!isUtf8(plain)) {
        throw ScrambledValueError("The stored value is not valid UTF-8.");
    }
    return plain;
}

bool SecurityKey::isScrambled(const std::optional<std::string>& stored) {
    return stored && core::trimmedText(*stored).starts_with(kPrefix);
}

std::string SecurityKey::decodeNullable(const std::optional<std::string>& stored) const {
    if (!stored) {
        return {};
    }
    const std::string value = core::trimmedText(*stored);
    if (!value.starts_with(kPrefix)) {
        return std::string(value);
    }
    try {
        std::string plain = decodeWithKey(value);
        return isStoredText(plain) ? plain : std::string();
    } catch (const ScrambledValueError&) {
        return {};
    }
}

}  // namespace vorn
