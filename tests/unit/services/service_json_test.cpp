// Tests the text and JSON steps the REST services share: message extraction from error answers,
// trimming and log-safe URIs. Plain tables of inputs and expected outputs.
#include "app/services/service_json.h"

#include <gtest/gtest.h>

#include "app/services/api_client.h"

namespace vorn {
namespace {

TEST(ExtractMessage, PicksMessageThenErrorsThenFallback) {
    struct Row {
        const char* answer;
        const char* expected;
    };
    const Row rows[] = {
        {R"({"message":"  Wrong password  "})", "Wrong password"},
        {R"({"message":"Taken","errors":{"email":["other"]}})", "Taken"},
        {R"({"message":"   ","errors":{"email":["  The email is taken. ","x"]}})",
         "The email is taken."},
        {R"({"errors":{"name":"  ","email":["first"]}})", "first"},
        {R"({"errors":{"name":null,"email":"plain text"}})", "plain text"},
        // A list without a usable first element is shown in its printed form.
        {R"({"errors":{"name":[],"email":["first"]}})", "[]"},
        {R"({"errors":{"code":[42]}})", "42"},
        {R"({"errors":{"code":7}})", "7"},
        {R"({"message":null,"errors":{"a":null}})", "fallback"},
        {R"({"message":5})", "5"},
        {R"({"errors":["not","an","object"]})", "fallback"},
        {R"({})", "fallback"},
        {R"([{"message":"in a list"}])", "fallback"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(_extractMessage(Json::parse(row.answer), "fallback"), row.expected) << row.answer;
    }
}

TEST(SafeUri, KeepsQueryValuesOutOfTheLog) {
    struct Row {
        const char* uri;
        const char* logged;
    };
    const Row rows[] = {
        {"https://api.example.org/api/me", "https://api.example.org/api/me"},
        {"https://api.example.org/api/x?token=abc&device_uid=123", "https://api.example.org/api/x"},
        {"http://127.0.0.1:8080/a%20b?q=1#frag", "http://127.0.0.1:8080/a%20b"},
        {"http://[::1]:81/p?secret=1", "http://[::1]:81/p"},
        {"not a uri?secret=1", "not a uri"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(_safeUri(row.uri), row.logged) << row.uri;
    }
}

}  // namespace
}  // namespace vorn
