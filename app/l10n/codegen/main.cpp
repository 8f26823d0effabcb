// Turns the translators' files into the catalogue's generated header and source; any problem in
// them stops the build with a message naming the file and the key.
//
// Usage: l10n_catalogue_gen HEADER_OUT SOURCE_OUT HEADER_INCLUDE CODE=FILE...
// The first CODE=FILE is the reference language: its keys, in its order, are the accessors.

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/l10n/codegen/catalogue_emitter.h"
#include "app/l10n/codegen/catalogue_source.h"

namespace {

using namespace vorn::l10n::codegen;

struct LanguageFile {
    std::string languageCode;
    std::string path;
};

LanguageFile parseLanguageArgument(const std::string& argument) {
    const auto equals = argument.find('=');
    // Splits at the first '=', so the path may contain more of them. Without any, equals is npos
    // and code is the whole argument; the check below tests for npos before it uses equals + 1.
    const std::string code = argument.substr(0, equals);
    const bool codeIsLetters =
        !code.empty() && code.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    if (equals == std::string::npos || !codeIsLetters || equals + 1 == argument.size()) {
        throw CatalogueError("expected CODE=FILE with a lower-case language code, got \"" +
                             argument + "\"\n");
    }
    return {code, argument.substr(equals + 1)};
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw CatalogueError(path + ": cannot be read\n");
    }
    std::ostringstream content;
    // An empty file sets failbit on content, but str() still returns "", which parseCatalogue
    // refuses as invalid JSON.
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing first brings buffered write errors, such as a full disk, to light here; in the
    // destructor they would go unnoticed. A failed open ends here too, as its failbit stays set.
    if (!out.flush()) {
        throw CatalogueError(path + ": cannot be written\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The program name, three output arguments and one CODE=FILE make five. At least one language
    // is thus given, which catalogues.front() below relies on.
    if (argc < 5) {
        std::cerr
            << "usage: l10n_catalogue_gen HEADER_OUT SOURCE_OUT HEADER_INCLUDE CODE=FILE...\n";
        return 2;
    }
    try {
        std::vector<Catalogue> catalogues;
        std::vector<std::string> paths;
        std::ostringstream problems;
        for (int i = 4; i < argc; ++i) {
            // Outside the inner try: a malformed argument ends the run at once, while problems in
            // files are gathered across all of them.
            const LanguageFile file = parseLanguageArgument(argv[i]);
            try {
                catalogues.push_back(
                    parseCatalogue(file.languageCode, readFile(file.path), file.path));
                // Added only after a successful parse, so that paths[i] always belongs to
                // catalogues[i].
                paths.push_back(file.path);
            } catch (const CatalogueError& e) {
                problems << e.what();
            }
        }
        // Must come before the comparison: if the first file had failed, front() would be another
        // language and serve as the wrong reference.
        if (!problems.str().empty()) {
            throw CatalogueError(problems.str());
        }

        std::vector<LanguageTexts> languages;
        // Starts at 0: the reference is matched against itself so that its own texts reach the
        // output too.
        for (std::size_t i = 0; i < catalogues.size(); ++i) {
            try {
                languages.push_back(
                    {catalogues[i].languageCode,
                     textsInReferenceOrder(catalogues.front(), catalogues[i], paths[i])});
            } catch (const CatalogueError& e) {
                problems << e.what();
            }
        }
        if (!problems.str().empty()) {
            throw CatalogueError(problems.str());
        }

        // Nothing is written until every file has passed, so a problem in the texts leaves earlier
        // outputs untouched.
        writeFile(argv[1], emitHeader(catalogues.front()));
        writeFile(argv[2], emitSource(languages, argv[3]));
    } catch (const CatalogueError& e) {
        std::cerr << e.what();
        return 1;
    }
    return 0;
}
