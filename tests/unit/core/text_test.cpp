// The shared text helpers on the inputs that tell a Unicode trim from an ASCII one, and character
// limits from byte limits.
#include "app/core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::core {
namespace {

TEST(TrimmedText, RemovesUnicodeWhiteSpaceOnBothEnds) {
    EXPECT_EQ(trimmedText("  a b \t\n"), "a b");
    EXPECT_EQ(trimmedText("\u00a0\u2003Zoë\u3000"), "Zoë");
    EXPECT_EQ(trimmedText(" \n "), "");
    EXPECT_EQ(trimmedText(" \xff bytes "), "\xff bytes");
}

TEST(AsciiLowerCase, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(asciiLowerCase("Permission DENIED"), "permission denied");
    EXPECT_EQ(asciiLowerCase("ÄÖ İ"), "ÄÖ İ");
}

TEST(CharacterLimits, CountAndCutWholeCharacters) {
    struct Row {
        std::string text;
        std::size_t count;
        std::string firstTwo;
        std::string lastTwo;
    };
    const Row rows[] = {
        {"", 0, "", ""},
        {"a", 1, "a", "a"},
        {"abc", 3, "ab", "bc"},
        {"ñüé", 3, "ñü", "üé"},
        {"日本語", 3, "日本", "本語"},
        {"🙂a🇩🇪", 4, "🙂a", "🇩🇪"},
        // Broken text: a stray byte, or a sequence cut short, is one character.
        {"\xff\x80z", 3, "\xff\x80", "\x80z"},
        {"a\xe6\x97", 2, "a\xe6\x97", "a\xe6\x97"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(characterCount(row.text), row.count) << row.text;
        EXPECT_EQ(firstCharacters(row.text, 2), row.firstTwo) << row.text;
        EXPECT_EQ(lastCharacters(row.text, 2), row.lastTwo) << row.text;
    }
}

}  // namespace
}  // namespace vorn::core
