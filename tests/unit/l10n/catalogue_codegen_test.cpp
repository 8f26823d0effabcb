// Feeds small translator files, written inline, to the generator's reader and checks that every
// fault that would give a screen a wrong or blank text stops the build with a message naming the
// file and the key; and that any text becomes a C++ literal of exactly that text.

#include <gtest/gtest.h>

#include <string>

#include "app/l10n/codegen/catalogue_emitter.h"
#include "app/l10n/codegen/catalogue_source.h"

namespace {

using namespace vorn::l10n::codegen;

// Checks the generator in three stages: parseCatalogue judges a file by itself,
// textsInReferenceOrder compares it with the English key list, and cppStringLiteral turns a text
// into source code. This small English catalogue is the reference for the comparisons, and its key
// order, connect before stop, decides the order of the texts that come out.
const Catalogue kEnglish = parseCatalogue("en", R"({"connect": "Connect", "stop": "Stop"})", "en");

// Runs `read` and returns the error it raised, or "" when it raised none.
template <typename Read>
std::string errorOf(Read read) {
    // Other exception types pass through and fail the test, so a fault must be raised as
    // CatalogueError to count.
    try {
        read();
    } catch (const CatalogueError& e) {
        return e.what();
    }
    return "";
}

TEST(CatalogueSourceTest, ReadsTextsInFileOrder) {
    // The Russian file lists stop first, yet its texts come back with connect first, as in the
    // reference.
    const Catalogue ru =
        parseCatalogue("ru", R"({"stop": "Остановить", "connect": "Подключить"})", "ru.json");
    EXPECT_EQ(textsInReferenceOrder(kEnglish, ru, "ru.json"),
              (std::vector<std::string>{"Подключить", "Остановить"}));
}

struct BadFile {
    const char* what;
    const char* json;
    const char* expectedMessage;
};

// These faults show without a reference catalogue. The bad UTF-8 row is an ordinary literal
// because \xff has to become a real byte, which a raw string would keep as four characters.
const BadFile kBadFiles[] = {
    {"empty text", R"({"connect": "", "stop": "Стоп"})",
     "fa.json: text of key \"connect\" is empty"},
    {"blank text", R"({"connect": " \n", "stop": "Стоп"})",
     "fa.json: text of key \"connect\" is empty"},
    {"number", R"({"connect": 1, "stop": "Стоп"})",
     "fa.json: text of key \"connect\" must be a JSON string"},
    {"key twice", R"({"connect": "a", "connect": "b", "stop": "Стоп"})",
     "fa.json: key \"connect\" is written more than once"},
    {"not an accessor", R"({"connect": "a", "stop": "b", "log-in": "c"})",
     "fa.json: key \"log-in\" must start with a-z"},
    {"reserved", R"({"connect": "a", "stop": "b", "text": "c"})",
     "fa.json: key \"text\" is reserved"},
    {"array", R"(["connect"])", "fa.json: must be one JSON object"},
    {"broken JSON", R"({"connect": "a",)", "fa.json: not valid JSON"},
    {"bad UTF-8", "{\"connect\": \"\xff\", \"stop\": \"b\"}", "fa.json: not valid JSON"},
};

TEST(CatalogueSourceTest, BadFilesAreRefusedWithFileAndKey) {
    for (const auto& bad : kBadFiles) {
        SCOPED_TRACE(bad.what);
        const std::string error = errorOf([&] { parseCatalogue("fa", bad.json, "fa.json"); });
        EXPECT_NE(error.find(bad.expectedMessage), std::string::npos) << error;
    }
}

TEST(CatalogueSourceTest, MissingAndUnknownKeysAreAllReported) {
    // Parsing succeeds, as a misspelt key is well formed by itself. The comparison then has to
    // collect three complaints in one error: both English keys missing and "conect" unknown.
    const Catalogue ar = parseCatalogue("ar", R"({"conect": "اتصال"})", "ar.json");
    const std::string error = errorOf([&] { textsInReferenceOrder(kEnglish, ar, "ar.json"); });
    EXPECT_NE(error.find("ar.json: missing text for key \"connect\""), std::string::npos) << error;
    EXPECT_NE(error.find("ar.json: missing text for key \"stop\""), std::string::npos) << error;
    EXPECT_NE(error.find("ar.json: key \"conect\" does not exist in the en catalogue"),
              std::string::npos)
        << error;
}

TEST(CatalogueEmitterTest, LiteralsHoldExactlyTheText) {
    // The tab row shows why control characters take three octal digits: an octal escape ends after
    // three, so \0111 is a tab and then "1", while \111 would be the letter I. The last row's
    // quotes must be escaped, or the text would end the literal and continue as code.
    const std::pair<const char*, const char*> cases[] = {
        {"Don't", R"("Don't")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {R"(C:\path)", R"("C:\\path")"},
        {"two\nlines", R"("two\nlines")"},
        {"tab\t1", R"("tab\0111")"},
        {"فارسی", "\"فارسی\""},
        {"\"); system(\"x", R"("\"); system(\"x")"},
    };
    for (const auto& [text, literal] : cases) {
        EXPECT_EQ(cppStringLiteral(text), literal);
    }
}

}  // namespace
