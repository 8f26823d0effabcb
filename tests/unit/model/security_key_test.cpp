// Tests the stored-value scrambling through its public calls: round trips over plain, non-ASCII
// and binary-looking texts, the stored form pinned for one known value, and the tolerant and
// strict readers over a table of damaged and plain stored values.
#include "app/utils/security_key.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace vorn {
namespace {

// Encodes and strictly decodes each text with the same key object, so any byte lost, added or
// trimmed on the way shows up as a difference.
TEST(SecurityKey, RoundTripsEveryText) {
    const SecurityKey key;
    const std::string longText(200, 'x');
    // The text with a NUL needs its length of 8 passed, because a string built from the literal
    // alone would end after "with". The 200-character text is longer than the 37-character
    // built-in key, so the key is run through five times and then 15 characters more.
    for (const std::string& text : {
             std::string("a"),
             std::string("7f3a9c1e0b5d4e2f8a6c3b1d9e0f2a4c"),
             std::string("Привет, мир"),
             std::string("مرحبا بالعالم"),
             std::string("🇩🇪 flag and emoji 🙂"),
             std::string("with\0nul", 8),
             std::string(" blanks kept \n"),
             longText,
         }) {
        SCOPED_TRACE(text);
        const std::string stored = key.encodeWithKey(text);
        EXPECT_TRUE(stored.starts_with("ENC1:"));
        EXPECT_EQ(key.decodeWithKey(stored), text);
    }
}

TEST(SecurityKey, StoredFormIsBase64OfBytesXoredWithTheRepeatingKey) {
    // A key of two bytes shows both the position modulo the key length and the padding.
    const SecurityKey key("AB");
    const std::string plain = "abc";
    // Worked by hand: 0x61 ^ 0x41 = 0x20, 0x62 ^ 0x42 = 0x20, and the third byte starts the key
    // again with 'A', 0x63 ^ 0x41 = 0x22. The bytes 20 20 22 are "ICAi" in Base64.
    const std::string xored{static_cast<char>('a' ^ 'A'), static_cast<char>('b' ^ 'B'),
                            static_cast<char>('c' ^ 'A')};
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(xored.data()), xored.size());
    EXPECT_EQ(key.encodeWithKey(plain), "ENC1:" + std::string(base64));
    // GLib allocates the text, so the caller frees it. EXPECT_EQ above does not leave the test on
    // a mismatch, so this line is still reached.
    g_free(base64);
    EXPECT_EQ(key.encodeWithKey(plain), "ENC1:ICAi");
}

TEST(SecurityKey, TheBuiltInKeyIsA37CharacterAsciiTextAndTheDefault) {
    EXPECT_EQ(SecurityKey::builtInKey().size(), 37U);
    for (char c : SecurityKey::builtInKey()) {
        EXPECT_TRUE(g_ascii_isprint(c));
    }
    const std::string value = "9f86d081884c7d659a2feaa0c55ad015";
    // Both sides must use the same key, so values stored through the default constructor stay
    // readable when the built-in key is passed explicitly.
    EXPECT_EQ(SecurityKey().encodeWithKey(value),
              SecurityKey(SecurityKey::builtInKey()).encodeWithKey(value));
    // An empty key has no character to repeat, so the constructor refuses it instead of leaving
    // the failure to the first encoding.
    EXPECT_THROW(SecurityKey(""), std::invalid_argument);
}

TEST(SecurityKey, ReadersHandleEmptyPlainAndDamagedValues) {
    const SecurityKey key;
    const std::string encoded = key.encodeWithKey("value");
    // Scrambled 0xFF: decodes as Base64, but the bytes are not UTF-8.
    const std::string notUtf8 = key.encodeWithKey(std::string(1, '\xff'));
    // Valid UTF-8, but no stored value holds control characters.
    const std::string notText = key.encodeWithKey("id\x01\x7f");
    // One stored value with the answers of both readers. They differ on purpose: the tolerant one
    // always gives a text, the strict one gives the exact text or throws.
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        std::string nullable;               // decodeNullable
        std::optional<std::string> strict;  // decodeWithKey; nullopt when it must throw
    };
    // The tolerant reader trims blanks, hands plain text through and turns whatever it can't
    // decode into "". The strict one does not trim, so the same encoded value with blanks around
    // it throws. Control characters go the other way: strict returns them as they are, tolerant
    // gives "".
    for (const Row& row : {
             Row{"null", std::nullopt, "", ""},
             Row{"empty", "", "", ""},
             Row{"blank", "  \t ", "", std::nullopt},
             Row{"bare prefix", "ENC1:", "", ""},
             Row{"encoded", encoded, "value", "value"},
             Row{"encoded with blanks", "  " + encoded + "\n", "value", std::nullopt},
             Row{"plain", "plain-id", "plain-id", std::nullopt},
             Row{"plain with blanks", "  plain-id \n", "plain-id", std::nullopt},
             Row{"not base64", "ENC1:not base64!", "", std::nullopt},
             Row{"base64 missing padding", "ENC1:ICA", "", std::nullopt},
             Row{"base64 with too much padding", "ENC1:I===", "", std::nullopt},
             Row{"padding inside", "ENC1:IC==ICAi", "", std::nullopt},
             Row{"url-safe alphabet", "ENC1:__-_", "", std::nullopt},
             Row{"bytes not utf-8", notUtf8, "", std::nullopt},
             Row{"control characters", notText, "", "id\x01\x7f"},
             Row{"lower-case prefix", "enc1:ICAi", "enc1:ICAi", std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(key.decodeNullable(row.stored), row.nullable);
        // The strict reader is called with a string, so the null row ends here; dereferencing an
        // empty optional would be undefined.
        if (!row.stored) {
            continue;
        }
        if (row.strict) {
            EXPECT_EQ(key.decodeWithKey(*row.stored), *row.strict);
        } else {
            EXPECT_THROW(key.decodeWithKey(*row.stored), ScrambledValueError);
        }
    }
}

TEST(SecurityKey, TellsTheScrambledFormFromPlainValues) {
    EXPECT_FALSE(SecurityKey::isScrambled(std::nullopt));
    EXPECT_FALSE(SecurityKey::isScrambled("plain-id"));
    EXPECT_FALSE(SecurityKey::isScrambled("enc1:ICAi"));
    // Blanks around the value are ignored but the case of the prefix counts. Only the prefix
    // decides, as the next check shows, so true does not promise that the value can be decoded.
    EXPECT_TRUE(SecurityKey::isScrambled(" ENC1:ICAi\n"));
    EXPECT_TRUE(SecurityKey::isScrambled("ENC1:%%%not-base64"));
}

TEST(SecurityKey, PlainValueFailsWithTheFixedText) {
    try {
        SecurityKey().decodeWithKey("plain-id");
        FAIL() << "a plain value was decoded";
    } catch (const ScrambledValueError& error) {
        EXPECT_STREQ(error.what(), "The stored value is not encoded.");
    }
}

}  // namespace
}  // namespace vorn
