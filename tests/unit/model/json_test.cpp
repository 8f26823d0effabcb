// Tests the one reader of the service's JSON text: errors that never quote the text, key order,
// and the nesting bound, probed at the bound itself and with an answer of megabytes of brackets
// that would overflow the stack once a tree that deep is copied or written.
#include "app/model/json.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

// `levels` containers, each holding the next, alternating arrays and objects.
std::string nested(int levels) {
    std::string open;
    std::string close;
    for (int i = 0; i < levels; ++i) {
        open += i % 2 == 0 ? "[" : "{\"k\":";
        close.insert(0, i % 2 == 0 ? "]" : "}");
    }
    return open + "1" + close;
}

TEST(ParseJson, ErrorsNameThePositionButNeverTheText) {
    try {
        parseJson(R"({"accessToken":"eyJ-SECRET-VALUE)");
        FAIL() << "truncated JSON was accepted";
    } catch (const JsonSyntaxError& error) {
        EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("byte"), std::string::npos) << error.what();
    }
    EXPECT_EQ(parseJson(R"({"b":1,"a":2})").dump(), R"({"b":1,"a":2})") << "key order kept";
}

TEST(ParseJson, ANumberBeyondADoubleIsAFormatErrorWithoutTheText) {
    try {
        parseJson(R"({"expiresInMinutes":1e400})");
        FAIL() << "a number beyond a double was accepted";
    } catch (const JsonSyntaxError& error) {
        EXPECT_EQ(std::string(error.what()).find("1e400"), std::string::npos) << error.what();
    }
}

TEST(ParseJson, NestingBeyondTheBoundIsAFormatError) {
    const Json deepest = parseJson(nested(kMaxJsonDepth));
    EXPECT_EQ(deepest.dump(), Json::parse(nested(kMaxJsonDepth)).dump());
    EXPECT_EQ(parseJson(R"({"a":[[]],"b":[{}]})").dump(), R"({"a":[[]],"b":[{}]})");

    for (const std::string& text :
         {nested(kMaxJsonDepth + 1), R"({"message":)" + nested(kMaxJsonDepth) + "}",
          std::string(8 << 20, '['), std::string(4 << 20, '[') + "1"}) {
        try {
            parseJson(text);
            ADD_FAILURE() << "accepted " << text.size() << " bytes nested too deep";
        } catch (const JsonSyntaxError& error) {
            EXPECT_EQ(std::string(error.what()), "JSON nested deeper than 64 levels");
        }
    }
}

}  // namespace
}  // namespace vorn
