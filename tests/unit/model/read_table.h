#pragma once

// Shared by the record tests: one row feeds one JSON text to a reader and either expects it to
// fail or compares chosen keys of the record's JSON view. Values are compared by their JSON
// text, so an integer 7 and a real 7.0 never pass for each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/json.h"
#include "app/model/record_format_error.h"

namespace vorn::testing {

struct ReadRow {
    const char* name;
    const char* input;
    // A JSON object of the keys to check in the view; nullptr when the reader must fail.
    const char* expected;
};

template <class Read, class View>
void expectRows(const std::vector<ReadRow>& rows, Read read, View view) {
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Json input = Json::parse(row.input);
        if (row.expected == nullptr) {
            EXPECT_THROW(read(input), RecordFormatError);
            continue;
        }
        const Json got = view(read(input));
        const Json expected = Json::parse(row.expected);
        for (const auto& [key, want] : expected.items()) {
            ASSERT_TRUE(got.contains(key)) << key;
            EXPECT_EQ(got.at(key).dump(), want.dump()) << key;
        }
    }
}

// The keys of an object in their order, separated by blanks.
inline std::string keysOf(const Json& object) {
    std::string keys;
    for (const auto& item : object.items()) {
        keys += (keys.empty() ? "" : " ") + item.key();
    }
    return keys;
}

}  // namespace vorn::testing
