// The shared text helpers on the inputs that tell a Unicode trim from an ASCII one, and character
// limits from byte limits; labelled values through the bidirectional algorithm that draws them.
#include "app/core/text.h"

#include <fribidi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// `line` as a right-to-left paragraph shows it, left to right on screen, in UTF-8 without the
// invisible isolate marks.
std::string visualRightToLeft(const std::string& line) {
    std::vector<FriBidiChar> logical(line.size() + 1);
    const FriBidiStrIndex length =
        fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, line.data(),
                                   static_cast<FriBidiStrIndex>(line.size()), logical.data());
    std::vector<FriBidiChar> visual(static_cast<std::size_t>(length) + 1);
    FriBidiParType direction = FRIBIDI_PAR_RTL;
    fribidi_log2vis(logical.data(), length, &direction, visual.data(), nullptr, nullptr, nullptr);
    std::vector<FriBidiChar> shown;
    for (FriBidiStrIndex i = 0; i < length; ++i) {
        if (visual[i] != 0x2068 && visual[i] != 0x2069) {
            shown.push_back(visual[i]);
        }
    }
    std::string text(shown.size() * 4 + 1, '\0');
    text.resize(fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, shown.data(),
                                           static_cast<FriBidiStrIndex>(shown.size()),
                                           text.data()));
    return text;
}

// Two labelled figures on one right-to-left line, as the admin cards put them: each number stays
// beside its own unit, and a Latin unit reads "0 B", not "B 0".
TEST(LabelledValue, KeepsEachValueWholeInRightToLeftLines) {
    EXPECT_EQ(labelledValue("Down", "0 B"), "Down: \u20680 B\u2069");
    const std::string line =
        labelledValue("دانلود", "0 B") + "  " + labelledValue("آپلود", "512.00 مگابایت");
    const std::string shown = visualRightToLeft(line);
    EXPECT_NE(shown.find("0 B"), std::string::npos) << shown;
    EXPECT_NE(visualRightToLeft(labelledValue("آپلود", "0 B")).find("0 B"), std::string::npos);
    // Without the isolates the same line shows the Latin unit before its number.
    EXPECT_EQ(visualRightToLeft("آپلود: 0 B").find("0 B"), std::string::npos);
}

}  // namespace
}  // namespace vorn::core
