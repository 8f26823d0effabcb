// The shared text helpers on the inputs that tell a Unicode trim from an ASCII one.
#include "app/core/text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorn::core
