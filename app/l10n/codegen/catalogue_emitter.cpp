/*
 * Writes the C++ text of the generated catalogue: the header's keys and accessors come from the
 * reference language, the source's tables from each language in turn. The two are tied together
 * only by position: the n-th text of a table belongs to the n-th TextKey, so every LanguageTexts
 * must arrive complete and in reference order. Neither that nor the keys, which go in as bare
 * identifiers, are checked here.
 */
#include "app/l10n/codegen/catalogue_emitter.h"

#include <cstdio>
#include <sstream>

namespace vorn::l10n::codegen {
namespace {

constexpr std::string_view kGeneratedNotice =
    "// Generated from the files in app/l10n/texts/ by l10n_catalogue_gen; edit those files, not\n"
    "// this one.\n";

}  // namespace

std::string cppStringLiteral(std::string_view text) {
    std::string literal = "\"";
    for (char c : text) {
        // Plain char may be signed: a UTF-8 byte such as 0xD8 would then be negative, pass the `<
        // 0x20` test and be escaped as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (c == '\n') {
            literal += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Always three octal digits, so a following digit can never extend the escape.
            char escape[5];
            // Backslash, three digits and the terminator fill the five chars exactly: a tab (9)
            // becomes \011 and the largest value here, 0x7f, becomes \177.
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            literal += escape;
        } else {
            literal += c;
        }
    }
    return literal + "\"";
}

std::string emitHeader(const Catalogue& reference) {
    std::ostringstream out;
    out << kGeneratedNotice << R"(#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::l10n {

enum class TextKey : std::size_t {
)";
    // An entry's place in the reference becomes its enum value, and so its index in kTextKeyNames
    // and in each text table; reordering the reference renumbers the keys.
    for (const auto& entry : reference.entries) {
        out << "    " << entry.first << ",\n";
    }
    out << "};\n\ninline constexpr std::size_t kTextKeyCount = " << reference.entries.size()
        << ";\n\n// The keys as the translators' files spell them, in TextKey order.\n"
        << "inline constexpr std::array<std::string_view, kTextKeyCount> kTextKeyNames{\n";
    for (const auto& entry : reference.entries) {
        out << "    " << cppStringLiteral(entry.first) << ",\n";
    }
    out << R"(};

using TextTable = std::array<std::string, kTextKeyCount>;

// The texts of one language in TextKey order; throws std::out_of_range for a language that has
// no file in app/l10n/texts/.
const TextTable& catalogueTexts(std::string_view languageCode);

// One accessor per key over the texts of one language.
class TextAccessors {
public:
    const std::string& text(TextKey key) const { return (*texts_)[static_cast<std::size_t>(key)]; }

)";
    for (const auto& entry : reference.entries) {
        out << "    const std::string& " << entry.first
            << "() const { return text(TextKey::" << entry.first << "); }\n";
    }
    out << R"(
protected:
    explicit TextAccessors(const TextTable& texts) : texts_(&texts) {}

private:
    const TextTable* texts_;
};

}  // namespace vorn::l10n
)";
    return out.str();
}

std::string emitSource(const std::vector<LanguageTexts>& languages,
                       std::string_view headerIncludePath) {
    std::ostringstream out;
    out << kGeneratedNotice << "#include \"" << headerIncludePath << R"("

#include <stdexcept>
#include <string>

namespace vorn::l10n {

const TextTable& catalogueTexts(std::string_view languageCode) {
)";
    for (const auto& language : languages) {
        out << "    if (languageCode == " << cppStringLiteral(language.languageCode) << ") {\n"
            << "        static const TextTable texts{\n";
        // std::array accepts fewer initialisers than kTextKeyCount and leaves the rest as empty
        // strings, so a short list would compile and show blank texts.
        for (const auto& text : language.texts) {
            out << "            " << cppStringLiteral(text) << ",\n";
        }
        out << "        };\n        return texts;\n    }\n";
    }
    out << R"(    throw std::out_of_range("no text catalogue for language \"" + std::string(languageCode) +
                            "\"");
}

}  // namespace vorn::l10n
)";
    return out.str();
}

}  // namespace vorn::l10n::codegen
