#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::l10n::codegen {

// Every problem found in the translators' files, one per line, so a translator can fix them all
// in one go.
class CatalogueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One language's file: its texts in the order the file lists them.
struct Catalogue {
    std::string languageCode;
    std::vector<std::pair<std::string, std::string>> entries;
};

// Reads one translator's file (a JSON object of key -> text). `origin` names the file in errors.
// Fails on anything that would give a screen a wrong or blank text: a non-object, a value that is
// not text, a blank text, a key written twice, or a key that cannot name an accessor.
Catalogue parseCatalogue(std::string languageCode, std::string_view json, std::string_view origin);

// The translation's texts in the reference's key order. Fails on a key the translation lacks and
// on a key the reference does not have (almost always a misspelt key whose text would be lost).
std::vector<std::string> textsInReferenceOrder(const Catalogue& reference,
                                               const Catalogue& translation,
                                               std::string_view origin);

}  // namespace vorn::l10n::codegen
