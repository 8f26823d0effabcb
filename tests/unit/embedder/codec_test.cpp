// Tests the standard method codec on its own: values, calls and replies are encoded to bytes and
// decoded again; malformed bytes must be refused rather than misread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "embedder/standard_codec.h"

using embedder::Bytes;
using embedder::CodecError;
using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;
using embedder::StandardMethodCodec;

namespace {

// Checks the encoder only against its own decoder, so a mistake that both share would go unnoticed
// here.
EncodableValue RoundTrip(const EncodableValue& value) {
    return embedder::DecodeValue(embedder::EncodeValue(value));
}

TEST(CodecTest, ScalarsKeepTheirExactType) {
    // The last entry gives its length explicitly, 3 + 1 + 6 = 10 bytes, because a string built
    // from the bare literal would stop at the nul.
    const EncodableValue cases[] = {
        EncodableValue(),
        EncodableValue(true),
        EncodableValue(false),
        EncodableValue(std::int64_t{0}),
        EncodableValue(std::numeric_limits<std::int64_t>::min()),
        EncodableValue(std::numeric_limits<std::int64_t>::max()),
        EncodableValue(-1.5),
        EncodableValue(7.0),
        EncodableValue(std::numeric_limits<double>::infinity()),
        EncodableValue(""),
        EncodableValue("text with ünïcödé and \"quotes\"\n"),
        EncodableValue(std::string("nul\0inside", 10)),
    };
    for (const auto& value : cases) {
        EncodableValue decoded = RoundTrip(value);
        // The index tells which type the value holds, so 7.0 coming back as the integer 7 fails
        // here with a clear cause.
        EXPECT_EQ(decoded.index(), value.index());
        EXPECT_EQ(decoded, value);
    }
}

TEST(CodecTest, IntegerAndDoubleStayApart) {
    EXPECT_TRUE(RoundTrip(EncodableValue(7)).is<std::int64_t>());
    EXPECT_TRUE(RoundTrip(EncodableValue(7.0)).is<double>());
    // Equality takes the type into account: the integer 7 and the double 7.0 are different values
    // even though their numbers match.
    EXPECT_NE(RoundTrip(EncodableValue(7)), RoundTrip(EncodableValue(7.0)));
}

// Kept out of the scalar table because NaN is not equal to itself, so comparing the decoded value
// with the original would fail even when the codec is right.
TEST(CodecTest, NaNSurvivesAsNaN) {
    EncodableValue decoded = RoundTrip(EncodableValue(std::nan("")));
    ASSERT_TRUE(decoded.is<double>());
    EXPECT_TRUE(std::isnan(*decoded.get_if<double>()));
}

TEST(CodecTest, NestedMapsAndListsKeepInsertionOrder) {
    // The keys are deliberately not in alphabetical order, zeta before alpha and b before a, so a
    // map that sorted its keys would be caught.
    EncodableMap inner{{"zeta", 1}, {"alpha", EncodableList{EncodableValue(), 2.5, "x"}}};
    EncodableMap outer{{"b", inner}, {"a", EncodableList{inner, EncodableList{}, EncodableMap{}}}};
    EncodableValue decoded = RoundTrip(outer);

    ASSERT_TRUE(decoded.is<EncodableMap>());
    const auto& map = *decoded.get_if<EncodableMap>();
    // The keys are collected by iterating, which checks their order directly without relying on
    // how map equality treats it.
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
    const EncodableValue* inner_decoded = map.find("b");
    ASSERT_NE(inner_decoded, nullptr);
    EXPECT_EQ(*inner_decoded, EncodableValue(inner));
    EXPECT_EQ(decoded, EncodableValue(outer));
}

TEST(CodecTest, SettingAnExistingKeyKeepsItsPlace) {
    EncodableMap map{{"first", 1}, {"second", 2}};
    // Replaces the value where it stands. Removing and adding the key again would move it behind
    // "second", and adding without a lookup would make the size 3.
    map.set("first", "again");
    EXPECT_EQ(map.begin()->first, "first");
    EXPECT_EQ(*map.begin()->second.get_if<std::string>(), "again");
    EXPECT_EQ(map.size(), 2u);
}

TEST(CodecTest, MalformedBytesAreRefused) {
    Bytes text = embedder::EncodeValue(EncodableValue("hello"));
    // Loses the last letter, so the encoded text promises one byte more than remains.
    Bytes truncated(text.begin(), text.end() - 1);
    Bytes trailing = text;
    // The value before the extra byte is complete, so this is refused only if the decoder insists
    // on using up all its input.
    trailing.push_back(0);
    Bytes unknown_tag{0xEE};
    // Claims an enormous number of elements with nothing behind it; the claimed size must not be
    // believed before the input is seen to hold that much.
    Bytes huge_list{6, 0xFF, 0xFF, 0xFF, 0x7F};
    // The last value is an integer, stored as a type byte and 8 bytes of data. These 9 bytes
    // follow the one-letter second key, which puts that letter tenth from the end.
    Bytes duplicate_key = embedder::EncodeValue(EncodableMap{{"k", 1}, {"l", 2}});
    // Rename the second key to the first: same length, so only the duplicate makes it invalid.
    duplicate_key[duplicate_key.size() - 10] = 'k';
    Bytes deep;
    // Each five-byte group opens a list inside the previous one, which gives 1000 levels in 5001
    // bytes. A decoder that calls itself for each level needs a depth limit to refuse this before
    // its stack runs out.
    for (int i = 0; i < 1000; ++i) {
        deep.insert(deep.end(), {6, 1, 0, 0, 0});
    }
    deep.push_back(0);

    // The empty buffer comes first because it holds no value at all, which must be an error and
    // not a null.
    for (const Bytes& bytes :
         {Bytes{}, truncated, trailing, unknown_tag, huge_list, duplicate_key, deep}) {
        EXPECT_THROW(embedder::DecodeValue(bytes), CodecError);
    }
}

TEST(CodecTest, MethodCallsRoundTrip) {
    StandardMethodCodec codec;
    // Mixes text, a nested list and an integer, so the arguments pass through the same value
    // encoding as the tests above.
    EncodableMap args{{"config_data", "{}"}, {"selected_apps", EncodableList{"firefox", 3}}};
    embedder::MethodCallMessage call =
        codec.DecodeMethodCall(codec.EncodeMethodCall({"start", args}));
    EXPECT_EQ(call.method, "start");
    EXPECT_EQ(call.arguments, EncodableValue(args));
}

TEST(CodecTest, RepliesRoundTrip) {
    StandardMethodCodec codec;

    // A result of false is still a success: the kind of reply must be read separately from the
    // value it carries.
    auto success = codec.DecodeResponse(codec.EncodeSuccess(EncodableValue(false)));
    ASSERT_TRUE(std::holds_alternative<embedder::MethodSuccess>(success));
    EXPECT_EQ(std::get<embedder::MethodSuccess>(success).result, EncodableValue(false));

    auto error = codec.DecodeResponse(codec.EncodeError("START_FAILED", "why", EncodableList{1}));
    ASSERT_TRUE(std::holds_alternative<embedder::MethodError>(error));
    const auto& failure = std::get<embedder::MethodError>(error);
    EXPECT_EQ(failure.code, "START_FAILED");
    EXPECT_EQ(failure.message, "why");
    // The details may be any encodable value, and come back with their structure intact and not as
    // text.
    EXPECT_EQ(failure.details, EncodableValue(EncodableList{1}));

    // A message that was never given must come back as absent, which is different from an empty
    // string.
    auto bare = codec.DecodeResponse(codec.EncodeError("X", std::nullopt, {}));
    EXPECT_FALSE(std::get<embedder::MethodError>(bare).message.has_value());

    EXPECT_TRUE(std::holds_alternative<embedder::MethodNotImplemented>(
        codec.DecodeResponse(codec.EncodeNotImplemented())));
    // A lone byte that matches none of the three kinds of reply must throw, not be taken for one
    // of them.
    EXPECT_THROW(codec.DecodeResponse(Bytes{9}), CodecError);
}

}  // namespace
