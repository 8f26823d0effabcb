/*
 * Reads and checks the translators' files for the generator. parseCatalogue turns one JSON text
 * into a Catalogue, and textsInReferenceOrder then lines a translation up with the reference, so
 * that an index means the same key in both. Both gather their complaints in a Problems object and
 * throw them as one CatalogueError at the end; only input that does not parse or is not an object
 * stops at once, since it has no entries to check.
 */
#include "app/l10n/codegen/catalogue_source.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace vorn::l10n::codegen {
namespace {

using Json = nlohmann::ordered_json;

// Members of the catalogue classes themselves; a key with one of these names would hide them or
// be hidden by them, and a screen would silently get the wrong thing.
constexpr std::array<std::string_view, 2> kReservedNames{"text", "languageCode"};

// The key is pasted into the generated code as an enumerator and a method name. `connect2` passes;
// `Connect`, `no_internet` and an empty key do not.
bool isAccessorName(std::string_view key) {
    if (key.empty() || key.front() < 'a' || key.front() > 'z') {
        return false;
    }
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// An empty text counts as blank too, since the search then also returns npos.
bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string inQuotes(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

// Each message carries the file's name and ends with a newline, so the texts of several errors can
// be joined as they are.
class Problems {
  public:
    explicit Problems(std::string_view origin) : origin_(origin) {}

    void add(const std::string& problem) { lines_ << origin_ << ": " << problem << '\n'; }
    void throwIfAny() const {
        if (!lines_.str().empty()) {
            throw CatalogueError(lines_.str());
        }
    }

  private:
    std::string origin_;
    std::ostringstream lines_;
};

}  // namespace

Catalogue parseCatalogue(std::string languageCode, std::string_view json, std::string_view origin) {
    Problems problems(origin);
    // nlohmann keeps one of two equal keys without a word; a translator who pasted a key twice
    // must learn that one of the two texts would have been dropped.
    std::set<std::string> seen;
    std::vector<std::string> repeated;
    Json::parser_callback_t watchKeys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 means a key of the outermost object; nested keys are ignored, as their enclosing
        // value is refused below for not being a string. A key written three times is listed
        // twice, because only its first insert succeeds.
        if (event == Json::parse_event_t::key && depth == 1 &&
            !seen.insert(parsed.get<std::string>()).second) {
            repeated.push_back(parsed.get<std::string>());
        }
        // Returning false would drop the element from the parsed document.
        return true;
    };
    Json document;
    try {
        document = Json::parse(json, watchKeys);
    } catch (const Json::parse_error& e) {
        problems.add(std::string("not valid JSON: ") + e.what());
        // Certain to throw, as a problem was just added, so a failed parse never reaches the
        // checks below.
        problems.throwIfAny();
    }
    if (!document.is_object()) {
        problems.add("must be one JSON object of key -> text");
        problems.throwIfAny();
    }
    for (const auto& key : repeated) {
        problems.add("key " + inQuotes(key) + " is written more than once");
    }

    Catalogue catalogue{std::move(languageCode), {}};
    for (const auto& [key, value] : document.items()) {
        if (!isAccessorName(key)) {
            problems.add("key " + inQuotes(key) +
                         " must start with a-z and hold only letters and digits");
        } else if (std::find(kReservedNames.begin(), kReservedNames.end(), key) !=
                   kReservedNames.end()) {
            problems.add("key " + inQuotes(key) + " is reserved by the catalogue classes");
        }
        // Runs whatever the verdict on the key, so one entry can yield two complaints. A badly
        // named key may thus enter the catalogue, but the throw after the loop discards it.
        if (!value.is_string()) {
            problems.add("text of key " + inQuotes(key) + " must be a JSON string");
        } else if (isBlank(value.get_ref<const std::string&>())) {
            problems.add("text of key " + inQuotes(key) + " is empty");
        } else {
            catalogue.entries.emplace_back(key, value.get<std::string>());
        }
    }
    problems.throwIfAny();
    return catalogue;
}

std::vector<std::string> textsInReferenceOrder(const Catalogue& reference,
                                               const Catalogue& translation,
                                               std::string_view origin) {
    Problems problems(origin);
    auto find = [](const Catalogue& catalogue, const std::string& key) {
        return std::find_if(catalogue.entries.begin(), catalogue.entries.end(),
                            [&](const auto& entry) { return entry.first == key; });
    };

    std::vector<std::string> texts;
    texts.reserve(reference.entries.size());
    for (const auto& [key, referenceText] : reference.entries) {
        auto entry = find(translation, key);
        if (entry == translation.entries.end()) {
            // A gap shifts the later texts: with keys a, b, c and b missing, c would land at index
            // 1. The throw below keeps such a list from being returned.
            problems.add("missing text for key " + inQuotes(key) +
                         " (English: " + inQuotes(referenceText) + ")");
        } else {
            texts.push_back(entry->second);
        }
    }
    for (const auto& [key, text] : translation.entries) {
        if (find(reference, key) == reference.entries.end()) {
            problems.add("key " + inQuotes(key) + " does not exist in the " +
                         reference.languageCode + " catalogue");
        }
    }
    problems.throwIfAny();
    return texts;
}

}  // namespace vorn::l10n::codegen
