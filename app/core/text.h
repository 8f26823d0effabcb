#pragma once

// The text helpers every layer shares.
#include <string>
#include <string_view>

namespace vorn::core {

// `text` without leading and trailing white space, Unicode white space included; text that is
// not valid UTF-8 loses only ASCII white space.
std::string trimmedText(std::string_view text);

// `text` with A-Z in lower case and every other byte as it was: for matching English words in
// machine-made text, which the user's locale must never change.
std::string asciiLowerCase(std::string_view text);

}  // namespace vorn::core
