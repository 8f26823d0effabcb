#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/l10n/codegen/catalogue_source.h"

namespace vorn::l10n::codegen {

// A C++ string literal whose value is exactly `text`: quotes, backslashes and control characters
// are escaped, so no text a translator types can end the literal or change the generated code.
std::string cppStringLiteral(std::string_view text);

// The generated header: the TextKey enumeration, the key names and one accessor per key.
std::string emitHeader(const Catalogue& reference);

// One language's texts in TextKey order.
struct LanguageTexts {
    std::string languageCode;
    std::vector<std::string> texts;
};

// The generated source: each language's texts, found by language code.
std::string emitSource(const std::vector<LanguageTexts>& languages,
                       std::string_view headerIncludePath);

}  // namespace vorn::l10n::codegen
