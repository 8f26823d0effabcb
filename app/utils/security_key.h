#pragma once

// Light, reversible scrambling of the values kept in the preferences store about this device:
// "ENC1:" + Base64 of the UTF-8 bytes combined with a repeating key by exclusive-or. It keeps
// the values from being read at a glance; it is not encryption.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn {

// A stored value that cannot be unscrambled.
class ScrambledValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SecurityKey {
  public:
    // The key this build scrambles with (37 ASCII characters), fixed at build time: a key read
    // at run time could change between runs and turn every stored value into garbage.
    static std::string_view builtInKey();

    // Another key is only for tests of the format. Throws std::invalid_argument for an empty key.
    explicit SecurityKey(std::string_view key = builtInKey());

    // "ENC1:" + Base64 of the scrambled bytes; the empty text gives "ENC1:". `value` must be
    // UTF-8, which is what decodeWithKey gives back.
    std::string encodeWithKey(std::string_view value) const;

    // The plain text of a scrambled value; "" for "" and for the bare prefix. Throws
    // ScrambledValueError ("The stored value is not encoded." without the prefix) when the rest
    // is not valid Base64 or the unscrambled bytes are not valid UTF-8.
    std::string decodeWithKey(std::string_view stored) const;

    // The tolerant reader for every stored value: null or blank gives ""; the value is trimmed; a
    // value without the prefix is returned as it is, so plain values stay readable; a prefixed
    // value that cannot be unscrambled, or unscrambles to something that is not text (control
    // characters, as a value scrambled with another key often gives), counts as absent: "".
    std::string decodeNullable(const std::optional<std::string>& stored) const;

    // True for a stored value in the scrambled form (with the prefix, blanks around it allowed),
    // whether or not it can be unscrambled.
    static bool isScrambled(const std::optional<std::string>& stored);

  private:
    std::string scramble(std::string bytes) const;

    std::string key_;
};

}  // namespace vorn
